#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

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

/// A descriptor handed to a child as one of its standard streams must not be 0, 1 or 2 itself,
/// or placing another stream there would close it first.
Result<UniqueFd> above_standard_streams(UniqueFd fd) {
    if (!fd || fd.get() > 2) {
        return fd;
    }
    UniqueFd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
    if (!moved) {
        return fail(IoError::last());
    }
    return moved;
}

/// `path` against this process's working folder. A folder that cannot be named (removed, say)
/// is an error: the path must never be left for the child to take from its own folder.
Result<std::string> absolute(const std::string &path) {
    if (path.starts_with('/')) {
        return path;
    }
    std::string folder(4096, '\0');
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) {
            return fail(IoError::last());
        }
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::char_traits<char>::length(folder.c_str()));
    return folder.back() == '/' ? folder + path : folder + "/" + path;
}

/// What the child needs between its creation and the start of the program. It shares this
/// process's memory until then, so it only reads this and writes `error`.
struct ChildSetup {
    const char *path = nullptr;
    char *const *argv = nullptr;
    char *const *envp = nullptr;
    int stdin_fd = -1; // -1: this process's own standard input
    int stdout_fd = -1;
    int stderr_fd = -1;
    int folder_fd = -1; // -1: this process's working folder
    pid_t parent = -1;
    int error = 0;
};

/// The child's side of a start: only system calls, on a stack of its own, with every signal
/// blocked until the dispositions are back to their defaults.
int child_main(void *data) {
    auto *setup = static_cast<ChildSetup *>(data);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            // The C library refuses its own two signals; the exec resets their handlers anyway.
            (void)::sigaction(sig, &default_action, nullptr);
        }
    }
    // Killed with this process: the signal comes when the starting thread ends, and that thread
    // lives as long as the process. A process that ended before this line is caught by the check.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != setup->parent) {
        setup->error = ESRCH;
        ::_exit(127);
    }
    if ((setup->stdin_fd >= 0 && ::dup2(setup->stdin_fd, 0) < 0) ||
        ::dup2(setup->stdout_fd, 1) < 0 || ::dup2(setup->stderr_fd, 2) < 0 ||
        (setup->folder_fd >= 0 && ::fchdir(setup->folder_fd) != 0)) {
        setup->error = errno;
        ::_exit(127);
    }
    // Whatever else this process holds open, with or without close-on-exec, stays out.
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        struct rlimit limit {};
        const rlim_t top =
            ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                ? limit.rlim_cur
                : 65536;
        for (rlim_t fd = 3; fd < top; ++fd) {
            (void)::close(static_cast<int>(fd));
        }
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(setup->path, setup->argv, setup->envp);
    setup->error = errno;
    ::_exit(127);
}

/// Starts every child from one thread that lives as long as the process, so that the children's
/// death signal, which the kernel sends when the starting thread ends, comes only when the whole
/// process ends. The thread blocks every signal: no handler of this process can run in a child
/// while it still shares this process's memory.
class Spawner {
public:
    static Spawner &instance() {
        static Spawner *spawner = new Spawner(); // never destroyed: children may start until exit
        return *spawner;
    }

    /// Starts the child on the spawner's thread; its pid, or the errno of the failed start.
    tl::expected<pid_t, int> start(ChildSetup &setup) {
        Job job{&setup};
        std::unique_lock lock(mutex_);
        if (!running_) {
            return tl::unexpected(EAGAIN);
        }
        jobs_.push_back(&job);
        wake_.notify_one();
        done_.wait(lock, [&] { return job.finished; });
        return job.result;
    }

private:
    struct Job {
        ChildSetup *setup;
        bool finished = false;
        tl::expected<pid_t, int> result = tl::unexpected(0);
    };

    Spawner() {
        sigset_t all;
        sigset_t previous;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        try {
            std::thread([this] { loop(); }).detach();
            running_ = true;
        } catch (...) {
            running_ = false;
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    void loop() {
        for (;;) {
            Job *job = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !jobs_.empty(); });
                job = jobs_.front();
                jobs_.pop_front();
            }
            job->result = start_here(*job->setup);
            std::lock_guard lock(mutex_);
            job->finished = true;
            done_.notify_all();
        }
    }

    tl::expected<pid_t, int> start_here(ChildSetup &setup) {
        setup.parent = ::getpid();
        setup.error = 0;
        // The child runs until its exec on this stack, while this thread waits (CLONE_VFORK).
        const pid_t pid = ::clone(&child_main, stack_.data() + stack_.size(),
                                  CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
        if (pid < 0) {
            return tl::unexpected(errno);
        }
        if (setup.error != 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return tl::unexpected(setup.error);
        }
        return pid;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job *> jobs_;
    bool running_ = false;
    alignas(64) std::array<char, 64 * 1024> stack_{};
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

CancelSignal::CancelSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void CancelSignal::raise() {
    if (raised_.exchange(true)) {
        return;
    }
    if (fd_) {
        const std::uint64_t one = 1;
        (void)!::write(fd_.get(), &one, sizeof one);
    }
}

Result<std::string> program_path(const std::string &program) {
    if (program.empty()) {
        return fail(IoError::from_errno(ENOENT));
    }
    if (program.find('/') != std::string::npos) {
        return absolute(program);
    }
    const char *search = std::getenv("PATH");
    const std::string folders = search != nullptr ? search : "/bin:/usr/bin";
    bool denied = false;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t colon = folders.find(':', begin);
        const std::string folder =
            folders.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
        auto resolved = absolute((folder.empty() ? "." : folder) + "/" + program);
        if (!resolved) {
            return resolved;
        }
        const std::string &candidate = *resolved;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0) {
            if (S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
            denied = true;
        } else if (errno == EACCES) {
            denied = true;
        }
        if (colon == std::string::npos) {
            break;
        }
        begin = colon + 1;
    }
    return fail(IoError::from_errno(denied ? EACCES : ENOENT));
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
    auto path = program_path(spec.program);
    if (!path) {
        return fail(std::move(path.error()));
    }
    auto out = make_pipe();
    if (!out) {
        return fail(std::move(out.error()));
    }
    auto err = make_pipe();
    if (!err) {
        return fail(std::move(err.error()));
    }
    auto out_write = above_standard_streams(std::move(out->write));
    auto err_write = above_standard_streams(std::move(err->write));
    if (!out_write || !err_write) {
        return fail(std::move(!out_write ? out_write.error() : err_write.error()));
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
    auto input = above_standard_streams(std::move(null_input));
    auto pinned = above_standard_streams(std::move(folder));
    if (!input || !pinned) {
        return fail(std::move(!input ? input.error() : pinned.error()));
    }

    std::vector<char *> argv;
    argv.reserve(spec.args.size() + 2);
    argv.push_back(const_cast<char *>(spec.program.c_str()));
    for (const auto &arg : spec.args) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);

    ChildSetup setup;
    setup.path = path->c_str();
    setup.argv = argv.data();
    setup.envp = environ;
    setup.stdin_fd = *input ? input->get() : -1;
    setup.stdout_fd = out_write->get();
    setup.stderr_fd = err_write->get();
    setup.folder_fd = *pinned ? pinned->get() : -1;
    auto started = Spawner::instance().start(setup);
    if (!started) {
        return fail(IoError::from_errno(started.error()));
    }
    const pid_t pid = *started;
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

std::optional<std::string> capture_output(const SpawnSpec &spec, const CaptureLimits &limits) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = limits.time_limit
                              ? std::optional<Clock::time_point>(Clock::now() + *limits.time_limit)
                              : std::nullopt;
    const auto stopped = [&] { return limits.cancel != nullptr && limits.cancel->raised(); };
    if (stopped()) {
        return std::nullopt;
    }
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
    const int cancel_fd = limits.cancel != nullptr ? limits.cancel->fd() : -1;
    pollfd fds[3] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    int open_streams = 2;
    bool given_up = false;
    while (open_streams > 0) {
        int timeout = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                given_up = true;
                break;
            }
            timeout = static_cast<int>(std::min<long long>(left.count(), 60'000));
        }
        const int ready = ::poll(fds, 3, timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            given_up = true;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            auto &entry = fds[i];
            if (entry.fd < 0 || entry.revents == 0) {
                continue;
            }
            const ssize_t n = ::read(entry.fd, buffer, sizeof buffer);
            if (n > 0) {
                if (i == 0) {
                    text.append(buffer, static_cast<std::size_t>(n));
                }
            } else if (n == 0 || errno != EINTR) {
                entry.fd = -1;
                --open_streams;
            }
        }
    }
    if (given_up || stopped()) {
        // The lookup itself ends now; a helper it left behind only loses its reader.
        child.kill();
        given_up = true;
    }
    // Closed first, so a child still writing cannot block on a full pipe while it is waited for.
    out.reset();
    err.reset();
    if (wait_until_exited(child.pid())) {
        (void)child.reap();
    }
    if (given_up) {
        return std::nullopt;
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
