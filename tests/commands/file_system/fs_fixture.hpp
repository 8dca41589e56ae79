#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumax::testing {

/// A fresh folder from mkdtemp, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        const char *base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/vellumax-fs-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root_ = pattern;
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir() {
        namespace fs = std::filesystem;
        std::error_code ec;
        // Tests make folders read-only; open them again so that everything can go.
        for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::end(it);
             it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }

    [[nodiscard]] const std::string &root() const { return root_; }
    [[nodiscard]] std::string at(const std::string &relative) const {
        return root_ + "/" + relative;
    }

private:
    std::string root_;
};

inline void write_bytes(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

inline std::string read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// The names in a folder, sorted: what a test compares to see that nothing was left behind.
inline std::vector<std::string> names_in(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline struct stat lstat_of(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        throw std::runtime_error("lstat failed for " + path);
    }
    return st;
}

inline bool exists(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

/// What a body run in a child process reported.
struct ChildReport {
    bool finished = false; // exited normally, within its time
    std::string text;
};

/// Runs `body` in a forked child that the alarm ends after `seconds`, so that a body which would
/// block or needs process-wide limits cannot hang or disturb the test binary. The child's text
/// comes back through a pipe.
inline ChildReport run_in_child(const std::function<std::string()> &body, unsigned seconds = 10) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(seconds);
        const std::string text = body();
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) {
                ::_exit(3);
            }
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildReport report;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        report.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    report.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return report;
}

/// In a child only: become the unprivileged user, so that permission checks apply as they do to
/// a normal user even when the tests run as root.
inline void drop_root_in_child() {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(4);
    }
}

/// Hands a folder tree to the unprivileged user that drop_root_in_child becomes.
inline void give_to_unprivileged(const std::string &path) {
    if (::geteuid() != 0) {
        return;
    }
    namespace fs = std::filesystem;
    if (::lchown(path.c_str(), 65534, 65534) != 0) {
        throw std::runtime_error("lchown failed");
    }
    for (const auto &entry : fs::recursive_directory_iterator(path)) {
        if (::lchown(entry.path().c_str(), 65534, 65534) != 0) {
            throw std::runtime_error("lchown failed");
        }
    }
}

} // namespace vellumax::testing
