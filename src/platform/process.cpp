#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char **environ;

namespace vellumax::process {

namespace {

// Called through syscall(): glibc 2.36 declares these without C linkage for C++.
int open_pidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int send_kill(int pidfd) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0));
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return fail(IoError::last());
    }
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

/// Owns the file actions of one spawn.
class FileActions {
public:
    FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) {
            ::posix_spawn_file_actions_destroy(&actions_);
        }
    }
    FileActions(const FileActions &) = delete;
    FileActions &operator=(const FileActions &) = delete;
    [[nodiscard]] bool ok() const { return ok_; }
    posix_spawn_file_actions_t *get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

} // namespace

void ChildProcess::kill() {
    if (pidfd_) {
        (void)send_kill(pidfd_.get());
    } else if (pid_ > 0 && !reaped_) {
        (void)::kill(pid_, SIGKILL);
    }
}

Result<ExitStatus> ChildProcess::reap() {
    int status = 0;
    pid_t got = -1;
    do {
        got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return fail(IoError::last());
    }
    reaped_ = true;
    ExitStatus result;
    if (WIFEXITED(status)) {
        result.exited = true;
        result.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signaled = true;
        result.signal = WTERMSIG(status);
    }
    return result;
}

Result<ChildProcess> spawn_piped(const SpawnSpec &spec) {
    if (spec.program.find('\0') != std::string::npos) {
        return fail(IoError::custom("file name contained an unexpected NUL byte"));
    }
    for (const auto &arg : spec.args) {
        if (arg.find('\0') != std::string::npos) {
            return fail(IoError::custom("nul byte found in provided data"));
        }
    }
    auto out = make_pipe();
    if (!out) {
        return fail(std::move(out.error()));
    }
    auto err = make_pipe();
    if (!err) {
        return fail(std::move(err.error()));
    }

    UniqueFd folder;
    if (spec.cwd && spec.cwd->find('\0') == std::string::npos) {
        // Opening it decides "an existing folder, links followed" and pins that folder.
        folder.reset(::open(spec.cwd->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    UniqueFd null_input;
    if (spec.stdin_mode == Stdin::Closed) {
        null_input.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!null_input) {
            return fail(IoError::last());
        }
    }

    FileActions actions;
    if (!actions.ok()) {
        return fail(IoError::custom("cannot prepare the child's file actions"));
    }
    int rc = 0;
    if (null_input) {
        rc = rc ? rc : ::posix_spawn_file_actions_adddup2(actions.get(), null_input.get(), 0);
    }
    rc = rc ? rc : ::posix_spawn_file_actions_adddup2(actions.get(), out->write.get(), 1);
    rc = rc ? rc : ::posix_spawn_file_actions_adddup2(actions.get(), err->write.get(), 2);
    if (folder) {
        rc = rc ? rc : ::posix_spawn_file_actions_addfchdir_np(actions.get(), folder.get());
    }
    // Whatever else this process holds open, with or without close-on-exec, stays out.
    rc = rc ? rc : ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (rc != 0) {
        return fail(IoError::from_errno(rc));
    }

    std::vector<char *> argv;
    argv.reserve(spec.args.size() + 2);
    argv.push_back(const_cast<char *>(spec.program.c_str()));
    for (const auto &arg : spec.args) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    rc = ::posix_spawnp(&pid, spec.program.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (rc != 0) {
        return fail(IoError::from_errno(rc));
    }
    // The child is not reaped before this, so the pid still names it.
    UniqueFd pidfd(open_pidfd(pid));
    return ChildProcess(pid, std::move(pidfd), std::move(out->read), std::move(err->read));
}

Result<void> wait_until_exited(pid_t pid) {
    siginfo_t info{};
    int rc = 0;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        return fail(IoError::last());
    }
    return {};
}

std::optional<std::string> capture_output(const SpawnSpec &spec) {
    SpawnSpec closed = spec;
    closed.stdin_mode = Stdin::Closed;
    auto started = spawn_piped(closed);
    if (!started) {
        return std::nullopt;
    }
    ChildProcess child = std::move(*started);
    UniqueFd out = child.take_stdout();
    UniqueFd err = child.take_stderr();
    std::string text;
    char buffer[4096];
    pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
    int open_streams = 2;
    while (open_streams > 0) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (auto &entry : fds) {
            if (entry.fd < 0 || entry.revents == 0) {
                continue;
            }
            const ssize_t n = ::read(entry.fd, buffer, sizeof buffer);
            if (n > 0) {
                if (entry.fd == out.get()) {
                    text.append(buffer, static_cast<std::size_t>(n));
                }
            } else if (n == 0 || errno != EINTR) {
                entry.fd = -1;
                --open_streams;
            }
        }
    }
    // Closed first, so a child still writing cannot block on a full pipe while it is waited for.
    out.reset();
    err.reset();
    if (wait_until_exited(child.pid())) {
        (void)child.reap();
    }
    return text;
}

std::string login_shell() {
    const char *shell = std::getenv("SHELL");
    if (shell != nullptr && shell[0] == '/') {
        return shell;
    }
    return "/bin/sh";
}

} // namespace vellumax::process
