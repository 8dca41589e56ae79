/*
 * Tests the process layer against real programs. spawn_piped gives a child separate stdout and
 * stderr pipes, only descriptors 0 to 2, default signal dispositions and an empty signal mask.
 * ChildProcess::kill and reap report how the child ended. capture_output reads both streams and
 * gives up at a time bound or on a CancelSignal. login_shell picks the shell from $SHELL. finish
 * waits for exit before reaping, so tests never reap a running child.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.hpp"

namespace vellumax::process {
namespace {

// Stops at end-of-file or on a read error and returns what it has, so a failing child gives a text
// mismatch rather than a hang.
std::string read_all(UniqueFd fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// value_or returns a default ExitStatus when reap fails; the EXPECT above has already recorded
// that failure.
ExitStatus finish(ChildProcess &child) {
    EXPECT_TRUE(wait_until_exited(child.pid()));
    auto status = child.reap();
    EXPECT_TRUE(status);
    return status.value_or(ExitStatus{});
}

TEST(SpawnPiped, AChildGetsOnlyItsThreeStandardStreams) {
    // A descriptor this process leaks without close-on-exec must still stay out of the child.
    UniqueFd leaked(::dup(2));
    ASSERT_TRUE(leaked);
    // ls lists its own descriptor folder, so the names it prints are exactly the descriptors the
    // child inherited.
    auto child = spawn_piped({"ls", {"/proc/self/fd"}, std::nullopt, Stdin::Closed});
    ASSERT_TRUE(child);
    // ls itself holds 3 for the folder it lists.
    EXPECT_EQ(read_all(child->take_stdout()), "0\n1\n2\n3\n");
    EXPECT_TRUE(finish(*child).success());
}

TEST(SpawnPiped, StandardErrorHasItsOwnPipe) {
    auto child = spawn_piped(
        {"/bin/sh", {"-c", "echo out; echo err >&2; exit 4"}, std::nullopt, Stdin::Closed});
    ASSERT_TRUE(child);
    EXPECT_EQ(read_all(child->take_stdout()), "out\n");
    EXPECT_EQ(read_all(child->take_stderr()), "err\n");
    // exit 4 gives exited true with code 4, and any nonzero code makes success() false.
    const ExitStatus status = finish(*child);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 4);
    EXPECT_FALSE(status.success());
}

TEST(ChildProcess, KillEndsTheChildAsASignalledFailure) {
    auto child = spawn_piped({"sleep", {"30"}, std::nullopt, Stdin::Closed});
    ASSERT_TRUE(child);
    // kill delivers SIGKILL, which the status reports as signaled rather than exited.
    child->kill();
    const ExitStatus status = finish(*child);
    EXPECT_TRUE(status.signaled);
    EXPECT_EQ(status.signal, SIGKILL);
    EXPECT_FALSE(status.success());
    // After the reaping the pid may belong to anyone; a late kill must be harmless.
    child->kill();
    // reaped() stays true after the late kill.
    EXPECT_TRUE(child->reaped());
}

TEST(ChildProcess, KillOfAnExitedButUnreapedChildIsIgnored) {
    auto child = spawn_piped({"true", {}, std::nullopt, Stdin::Closed});
    ASSERT_TRUE(child);
    // wait_until_exited waits without reaping, so the child is still unreaped when kill is called;
    // kill must leave it alone, and reap then reports the plain exit 0.
    ASSERT_TRUE(wait_until_exited(child->pid()));
    child->kill();
    auto status = child->reap();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success());
}

TEST(SpawnPiped, AChildStartsWithDefaultSignalsAndAnEmptyMask) {
    // What GLib and the web view leave in the application: SIGPIPE ignored, signals blocked.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_pipe {};
    ::sigaction(SIGPIPE, &ignore, &old_pipe);
    // The old disposition and mask are kept so both can be restored right after the spawn, which
    // keeps them from leaking into later tests.
    sigset_t blocked;
    sigset_t old_mask;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
    // grep reads its own status, so the zero SigBlk and SigIgn masks show that spawn_piped reset
    // the ignored SIGPIPE and the blocked SIGUSR1 set by this thread.
    auto child = spawn_piped(
        {"grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"}, std::nullopt, Stdin::Closed});
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
    ASSERT_TRUE(child);
    EXPECT_EQ(read_all(child->take_stdout()),
              "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
    EXPECT_TRUE(finish(*child).success());
}

// Only stdout is returned; stderr is drained and dropped. Stdin::Inherit is accepted alongside
// Closed.
TEST(CaptureOutput, ReadsBothStreamsToTheirEnd) {
    // More on stderr than a pipe holds: the capture must drain it while reading stdout.
    auto output = capture_output({"/bin/sh",
                                  {"-c", "head -c 200000 /dev/zero >&2; echo found"},
                                  std::nullopt,
                                  Stdin::Inherit});
    ASSERT_TRUE(output);
    EXPECT_EQ(*output, "found\n");
    // A program that cannot be started gives nullopt, the same as a failed capture.
    EXPECT_FALSE(capture_output({"/no/such/program", {}, std::nullopt, Stdin::Closed}));
}

TEST(CaptureOutput, ALookupHeldOpenByAHelperEndsAtItsBoundOrACancel) {
    // The lookup exits at once, but a helper it started keeps standard output open for long.
    const std::string pid_file =
        std::filesystem::temp_directory_path() / ("vellumax-helper-" + std::to_string(::getpid()));
    // The backgrounded sleep inherits stdout and holds it open. $! writes the sleep's pid to the
    // file so end_helper can kill it. The getpid suffix keeps concurrent test processes apart.
    const SpawnSpec held{"/bin/sh",
                         {"-c", "sleep 600 & echo $! > " + pid_file + "; echo partial"},
                         std::nullopt,
                         Stdin::Closed};
    // Also removes the file, so the next phase's canceller waits for a fresh write from a new run.
    auto end_helper = [&] {
        std::ifstream file(pid_file);
        pid_t pid = 0;
        if (file >> pid && pid > 0) {
            ::kill(pid, SIGKILL);
        }
        std::filesystem::remove(pid_file);
    };

    // With a 200 ms bound and no cancel, the already printed partial line is discarded and the
    // result is nullopt.
    EXPECT_EQ(capture_output(held, {std::chrono::milliseconds(200), nullptr}), std::nullopt);
    end_helper();

    CancelSignal cancel;
    // Raises only after the pid file appears, that is after the shell has started, so the cancel
    // hits a capture in progress; the hour bound means nothing but the cancel can end it.
    std::thread canceller([&] {
        while (!std::filesystem::exists(pid_file)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        cancel.raise();
    });
    EXPECT_EQ(capture_output(held, {std::chrono::hours(1), &cancel}), std::nullopt);
    canceller.join();
    end_helper();

    // Raised before the start: nothing is started.
    EXPECT_EQ(capture_output({"/bin/sh", {"-c", "echo x"}, std::nullopt, Stdin::Closed},
                             {std::nullopt, &cancel}),
              std::nullopt);
}

TEST(LoginShell, IsShellWhenAbsoluteElseBinSh) {
    const char *old = std::getenv("SHELL");
    // getenv's pointer may be invalidated by the setenv calls below, so the value is copied first.
    const std::string saved = old != nullptr ? old : "";
    struct Case {
        const char *name;
        const char *value;
        const char *expected;
    };
    const Case cases[] = {
        {"absolute", "/usr/bin/fish", "/usr/bin/fish"},
        {"relative", "zsh", "/bin/sh"},
        {"empty", "", "/bin/sh"},
        {"unset", nullptr, "/bin/sh"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A null value stands for an unset variable, which setenv cannot express.
        if (c.value != nullptr) {
            ::setenv("SHELL", c.value, 1);
        } else {
            ::unsetenv("SHELL");
        }
        EXPECT_EQ(login_shell(), c.expected);
    }
    // Puts back the variable as it was found, including its absence.
    if (old != nullptr) {
        ::setenv("SHELL", saved.c_str(), 1);
    } else {
        ::unsetenv("SHELL");
    }
}

} // namespace
} // namespace vellumax::process
