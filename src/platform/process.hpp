#pragma once

// Child processes with piped output streams, for the AI tool runs and the executable lookups.
// Every descriptor made here is close-on-exec, and a child receives only its own three standard
// streams, so one run's child never keeps another run's pipes open. A child starts with default
// signal dispositions and an empty signal mask, and is killed when this process ends, however it
// ends.

#include <sys/types.h>

#include <atomic>
#include <chrono>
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

/// Raised once, by a cancel, to end a start that is under way (a lookup, or a run whose child has
/// not started yet). Its descriptor becomes readable when it is raised, so a wait can include it.
class CancelSignal {
public:
    CancelSignal();
    CancelSignal(const CancelSignal &) = delete;
    CancelSignal &operator=(const CancelSignal &) = delete;

    void raise();
    [[nodiscard]] bool raised() const { return raised_.load(); }
    /// Readable once raised; -1 when no descriptor could be made (then only `raised` tells).
    [[nodiscard]] int fd() const { return fd_.get(); }

private:
    std::atomic<bool> raised_{false};
    UniqueFd fd_;
};

struct SpawnSpec {
    /// A path, or a bare name looked up in PATH. Either is made absolute against this process's
    /// working folder before the start, never against `cwd`.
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

/// The absolute path a start of `program` runs: a path containing "/" taken against this
/// process's working folder, a bare name searched in PATH (an empty or relative entry also counts
/// from this process's working folder). The system's error when nothing can be run.
[[nodiscard]] Result<std::string> program_path(const std::string &program);

/// Bounds of a lookup command.
struct CaptureLimits {
    /// How long the whole lookup may take; then it is killed and counts as having printed nothing.
    std::optional<std::chrono::milliseconds> time_limit;
    /// A cancel ends the lookup at once in the same way.
    const CancelSignal *cancel = nullptr;
};

/// Runs a short lookup command with standard input closed, reads both of its streams to their
/// end and waits for it. Its standard output, or nothing when it could not be started, ran out
/// of time or was cancelled.
[[nodiscard]] std::optional<std::string> capture_output(const SpawnSpec &spec,
                                                        const CaptureLimits &limits = {});

/// The user's login shell: $SHELL when it is set and absolute, else /bin/sh.
[[nodiscard]] std::string login_shell();

} // namespace vellumax::process
