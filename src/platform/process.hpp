#pragma once

// Child processes with piped output streams, for the AI tool runs and the executable lookups.
// Every descriptor made here is close-on-exec, and a child receives only its own three standard
// streams, so one run's child never keeps another run's pipes open.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "main/app_error.hpp"
#include "platform/unique_fd.hpp"

namespace vellumax::process {

enum class Stdin {
    Inherit, ///< the child reads this process's own standard input
    Closed,  ///< the child's standard input is empty and at its end
};

struct SpawnSpec {
    /// A path, or a bare name looked up in PATH.
    std::string program;
    /// The arguments after the program name, each handed over as one argument.
    std::vector<std::string> args;
    /// The working folder, used only when it names an existing folder (links followed).
    std::optional<std::string> cwd;
    Stdin stdin_mode = Stdin::Inherit;
};

/// How a child ended.
struct ExitStatus {
    bool exited = false;   ///< it called exit; `code` holds its exit code
    int code = 0;          ///< the exit code, when it exited
    bool signaled = false; ///< it was ended by a signal; `signal` holds its number
    int signal = 0;

    /// Only a normal exit with code 0 is a success; a child ended by a signal never is.
    [[nodiscard]] bool success() const { return exited && code == 0; }
};

/// A started child: its pid, a pidfd for killing it, and the read ends of its output pipes until
/// they are taken out. Going away closes the handles; it never ends or reaps the process.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(pid_t pid, UniqueFd pidfd, UniqueFd stdout_read, UniqueFd stderr_read)
        : pid_(pid), pidfd_(std::move(pidfd)), stdout_(std::move(stdout_read)),
          stderr_(std::move(stderr_read)) {}
    ChildProcess(ChildProcess &&) noexcept = default;
    ChildProcess &operator=(ChildProcess &&) noexcept = default;

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] bool reaped() const { return reaped_; }

    /// The read end of the child's standard output; empty once taken.
    [[nodiscard]] UniqueFd take_stdout() { return std::move(stdout_); }
    [[nodiscard]] UniqueFd take_stderr() { return std::move(stderr_); }

    /// Sends SIGKILL to this child only. Through the pidfd it can never reach another process
    /// that reuses the pid; without one, a reaped child is never signalled. Failures are ignored.
    void kill();

    /// Collects the exit status of a child that has already exited (see `wait_until_exited`),
    /// releasing its pid. Call with the child's lock held, so a kill never races the reaping.
    [[nodiscard]] Result<ExitStatus> reap();

private:
    pid_t pid_ = -1;
    UniqueFd pidfd_;
    UniqueFd stdout_;
    UniqueFd stderr_;
    bool reaped_ = false;
};

/// Starts a child with its standard output and standard error on two new pipes.
[[nodiscard]] Result<ChildProcess> spawn_piped(const SpawnSpec &spec);

/// Waits, without a time limit, until the child `pid` has exited, leaving it unreaped.
[[nodiscard]] Result<void> wait_until_exited(pid_t pid);

/// Runs a short lookup command with standard input closed, reads both of its streams to their
/// end and waits for it. Its standard output, or nothing when it could not be started.
[[nodiscard]] std::optional<std::string> capture_output(const SpawnSpec &spec);

/// The user's login shell: $SHELL when it is set and absolute, else /bin/sh.
[[nodiscard]] std::string login_shell();

} // namespace vellumax::process
