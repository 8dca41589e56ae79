// What keeps a run from running the wrong program, and keeps it from outliving its cancel or the
// application.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app_state/app_state.hpp"
#include "commands/external_cli/cli_locator.hpp"
#include "commands/external_cli/exec_run.hpp"
#include "commands/external_cli/process_table.hpp"
#include "commands/external_cli/run_commands.hpp"
#include "commands/external_cli/run_fixture.hpp"
#include "main/dispatcher.hpp"
#include "platform/process.hpp"
#include "support/fake_shell.hpp"

namespace vellumax::external_cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Entry;
using testing::ScopedEnv;
using testing::Timeline;
using testing::TimelineSink;

/// A folder of its own for one test, removed at its end.
class TempFolder {
public:
    // The process id in the name keeps the folders of test processes running side by side apart;
    // removing first clears anything a former process with the same id and name left behind.
    explicit TempFolder(const std::string &name)
        : path_(fs::temp_directory_path() /
                ("vellumax-" + name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // Removes the folder and everything the tools wrote into it, also when an assertion ends the
    // test early.
    ~TempFolder() { fs::remove_all(path_); }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    [[nodiscard]] const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

void write_script(const fs::path &path, const std::string &body) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the permissions make the file executable for its owner.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
}

/// Whether `pid` names a process that has not ended (a zombie has ended).
bool running(pid_t pid) {
    // A missing stat file means there is no such process, which counts as ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    // The command name sits in parentheses and may itself hold spaces or ')', so the state is read
    // two characters after the last ')': for "1234 (sh) S 1" the ')' is at index 8 and the state
    // 'S' at index 10; a line too short gives '?', which counts as running.
    const std::size_t close = line.rfind(')');
    const char state =
        close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
    return state != 'Z' && state != 'X';
}

/// The pids that the stand-in tools wrote into `folder`, one file named after each.
std::vector<pid_t> pids_in(const fs::path &folder) {
    std::vector<pid_t> pids;
    // Every file name must be a decimal pid; any other name makes std::stol throw.
    for (const auto &entry : fs::directory_iterator(folder)) {
        pids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return pids;
}

/// Waits up to `limit` for every pid to end; the ones still running then.
std::vector<pid_t> still_running(const std::vector<pid_t> &pids, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<pid_t> left = pids;
    for (;;) {
        // Ended pids are dropped each round; with a limit of zero the list is checked once and
        // returned at once, which the tests use to ask whether anything is still running right
        // now.
        std::erase_if(left, [](pid_t pid) { return !running(pid); });
        if (left.empty() || std::chrono::steady_clock::now() >= deadline) {
            return left;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

struct RunResult {
    Result<void> result;
    std::vector<Entry> entries;
    // The first completion event wins: its output, or else its error, or else an empty string;
    // with no completion at all it returns a marker that no expected text matches.
    [[nodiscard]] std::string completion_text() const {
        for (const auto &e : entries) {
            if (e.name == "codex-complete") {
                return e.value.value("output", e.value.value("error", std::string()));
            }
        }
        return "<no completion>";
    }
};

RunResult exec(AppState &state, const std::string &prompt,
               const std::optional<std::string> &cwd = std::nullopt, ChildRecord entered = {}) {
    auto timeline = std::make_shared<Timeline>();
    // Runs one stream under run id "r" with its events on a fresh timeline; the result comes back
    // as the return value, and the timeline is read only after that.
    auto result =
        run_exec_stream(state.processes, std::make_shared<TimelineSink>(timeline), "codex", prompt,
                        cwd, "r", std::nullopt, std::nullopt, std::move(entered));
    return {std::move(result), timeline->entries()};
}

TEST(RunSafety, ARelativeToolIsNeverTakenFromTheRunsFolder) {
    // The process works in `own`, which holds the real tool; the run's folder holds a decoy.
    TempFolder root("relative");
    const fs::path own = root.path() / "own";
    const fs::path project = root.path() / "project";
    fs::create_directories(own / "bin");
    fs::create_directories(project / "bin");
    // Each tree holds a tool both at its top and in its bin subfolder, so a bare name and
    // "bin/codex" could each resolve in either tree.
    for (const auto &folder : {own, own / "bin"}) {
        write_script(folder / "codex", "echo real");
    }
    for (const auto &folder : {project, project / "bin"}) {
        write_script(folder / "codex", "echo decoy");
    }
    struct Case {
        const char *name;
        std::optional<std::string> bin;
        std::string path;
    };
    // Each case leaves only a relative way to the tool: a bare or relative CODEX_BIN, or a PATH
    // with an empty entry, which means the current folder, or with a relative entry; none may
    // reach the decoy in the run's folder.
    const Case cases[] = {
        {"CODEX_BIN without a folder part", "codex", "/nonexistent"},
        {"CODEX_BIN with a relative folder", "bin/codex", "/nonexistent"},
        {"bare name, PATH with an empty entry", std::nullopt, ":/nonexistent"},
        {"bare name, PATH with a relative entry", std::nullopt, "bin"},
    };
    const fs::path before = fs::current_path();
    // Relative names may resolve only against the process's own working folder, which is changed
    // here and restored at the end.
    fs::current_path(own);
    // A shell that cannot start and no LOCALAPPDATA close the other ways of finding a tool, so
    // only the relative lookup decides.
    ScopedEnv shell("SHELL", "/nonexistent/shell");
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv bin("CODEX_BIN", c.bin);
        ScopedEnv path("PATH", c.path);
        // A fresh state per case keeps the runs of earlier cases out of its process table.
        AppState state = AppState::make();
        const RunResult run = exec(state, "p", project.string());
        EXPECT_TRUE(run.result) << run.result.error().message();
        EXPECT_EQ(run.completion_text(), "real\n");
    }
    fs::current_path(before);
}

TEST(RunSafety, TheToolStartsWithDefaultSignalsAndAnEmptyMask) {
    // What GLib and the web view leave in the application: SIGPIPE ignored, signals blocked.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_pipe {};
    struct sigaction old_term {};
    ::sigaction(SIGPIPE, &ignore, &old_pipe);
    ::sigaction(SIGTERM, &ignore, &old_term);
    // SIGUSR1 and SIGCHLD are blocked on this thread only; the tool must inherit neither this mask
    // nor the ignored SIGPIPE and SIGTERM.
    sigset_t blocked;
    sigset_t old_mask;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    ::sigaddset(&blocked, SIGCHLD);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);

    ScopedEnv bin("CODEX_BIN", testing::tool_script());
    AppState state = AppState::make();
    const RunResult run = exec(state, "signals");

    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
    ::sigaction(SIGTERM, &old_term, nullptr);
    // The restores above come before this assertion, so a failing run leaves no altered signal
    // setup behind for later tests.
    ASSERT_TRUE(run.result) << run.result.error().message();
    std::string text = run.completion_text();
    // Only spaces and tabs are dropped, so the two reported masks compare as plain lines; a mask
    // of all zeros means no signal was blocked or ignored when the tool started.
    std::erase_if(text, [](char c) { return c == ' ' || c == '\t'; });
    EXPECT_EQ(text, "SigBlk:0000000000000000\nSigIgn:0000000000000000\n");
}

TEST(RunSafety, TabsStayInStreamLinesAndTheCompletionText) {
    ScopedEnv bin("CODEX_BIN", testing::tool_script());
    AppState state = AppState::make();
    const RunResult run = exec(state, "tabs");
    ASSERT_TRUE(run.result);
    // Stream events carry standard output one line per event, each with its leading tabs intact.
    std::vector<std::string> stream;
    for (const auto &e : run.entries) {
        if (e.name == "codex-stream") {
            stream.push_back(e.value.at("data"));
        }
    }
    EXPECT_EQ(stream, (std::vector<std::string>{"\tindented\n", "\t\tdeeper\n"}));
    // The two streams interleave freely; each line arrives whole.
    const std::string text = "\n" + run.completion_text();
    for (const char *line : {"\n\tindented\n", "\n\t\tdeeper\n", "\nerr\there\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << text;
    }
}

TEST(EarlyCancel, ACancelBeforeTheChildStartsStartsNoTool) {
    TempFolder pids("early");
    ScopedEnv bin("CODEX_BIN", testing::tool_script());
    AppState state = AppState::make();
    // Registers run "r" before any child exists, so the cancel below finds it and marks it before
    // the run can start a tool.
    ChildRecord entered = enter_run(*state.processes, "r");
    EXPECT_TRUE(cancel_run(state, "r"));
    // With pid-wait the tool writes its pid into the folder, so an empty folder afterwards shows
    // that no tool started.
    const RunResult run = exec(state, "pid-wait:" + pids.path().string(), std::nullopt, entered);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().message(), "Command failed: codex exec failed");
    // The only event is the completion, and it carries an empty error text.
    ASSERT_EQ(run.entries.size(), 1u);
    EXPECT_EQ(run.entries[0].value, (json{{"runId", "r"}, {"ok", false}, {"error", ""}}));
    EXPECT_TRUE(pids_in(pids.path()).empty());
    // Ending the run removes it from the process table, which is why the late cancel below no
    // longer finds "r".
    EXPECT_TRUE(state.processes->lock()->empty());
    // The run has ended: its id is unknown again.
    auto late = cancel_run(state, "r");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), "Process not found for run_id: r");
}

TEST(EarlyCancel, AThousandImmediateCancelsLeaveNoToolRunning) {
    TempFolder pids("cancels");
    ScopedEnv bin("CODEX_BIN", testing::tool_script());
    AppState state = AppState::make();
    // Declared after the state, so it is destroyed first and joins the runs' threads while the
    // state they use still stands.
    testing::FakeApp app; // joins the runs' threads first when the test ends
    auto call = [&](const std::string &command, json payload) {
        auto timeline = std::make_shared<Timeline>();
        EXPECT_TRUE(
            testing::dispatch_on_timeline(timeline, app, state, command, std::move(payload)));
        return timeline;
    };
    constexpr int kRuns = 1000;
    std::vector<std::shared_ptr<Timeline>> runs;
    int cancelled = 0;
    for (int i = 0; i < kRuns; ++i) {
        const std::string id = "c" + std::to_string(i);
        runs.push_back(call("codex_exec_stream",
                            json{{"prompt", "pid-wait:" + pids.path().string()}, {"runId", id}}));
        // Each cancel is awaited before the next run is started, so it reaches a run that was only
        // just queued; a resolve with null counts as a cancel that found its run.
        const auto answer = call("codex_cancel", json{{"runId", id}})->wait_reply();
        ASSERT_TRUE(answer);
        cancelled += answer->kind == Entry::Resolved && answer->value.is_null() ? 1 : 0;
    }
    EXPECT_EQ(cancelled, kRuns);
    // Every run must reject with the plain failure message and emit exactly one failed completion.
    for (int i = 0; i < kRuns; ++i) {
        const auto reply = runs[i]->wait_reply();
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->value, json("Command failed: codex exec failed")) << i;
        const auto done = runs[i]->events("codex-complete");
        ASSERT_EQ(done.size(), 1u) << i;
        EXPECT_EQ(done[0].value.at("ok"), false);
    }
    // Once all replies are in, any tool that did write its pid must already have ended, so a
    // single check without waiting is enough.
    EXPECT_TRUE(still_running(pids_in(pids.path()), std::chrono::milliseconds(0)).empty());
    EXPECT_TRUE(state.processes->lock()->empty());
}

/// A login shell whose profile starts a helper that keeps standard output open; the helper's pid
/// goes to $VELLUMAX_HELPER_PIDS.
class SlowProfile : public ::testing::Test {
protected:
    // The profile backgrounds a long sleep that inherits the shell's standard output, records its
    // pid and exits; a reader that waits for that output to end keeps waiting while the sleep
    // lives.
    void SetUp() override {
        write_script(root_.path() / "shell",
                     "sleep 600 &\necho $! > \"$VELLUMAX_HELPER_PIDS/$!\"\nexit 0");
        fs::create_directories(helpers_);
    }
    // The helpers outlive the shell, so each recorded one is killed here.
    void TearDown() override {
        for (const pid_t pid : pids_in(helpers_)) {
            ::kill(pid, SIGKILL);
        }
    }
    /// Waits until the profile's helper is running.
    void wait_for_helper() const {
        // Polls with no limit, so a helper that never starts hangs the test.
        while (pids_in(helpers_).empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    TempFolder root_{"profile"};
    // Declared after root_, whose path it uses, because members are built in declaration order.
    fs::path helpers_ = root_.path() / "helpers";
    ScopedEnv shell_{"SHELL", (root_.path() / "shell").string()};
    ScopedEnv helper_pids_{"VELLUMAX_HELPER_PIDS", helpers_.string()};
    // Nothing before the login shell finds the tool.
    ScopedEnv bin_{"VELLUMAXTOOL_BIN", std::nullopt};
    ScopedEnv codex_bin_{"CODEX_BIN", std::nullopt};
    ScopedEnv local_{"LOCALAPPDATA", std::nullopt};
    // PATH holds only the fake tools' folder and the system folders, so the tool is not found
    // there.
    ScopedEnv path_{"PATH", testing::tools_dir() + "/fakebin:/usr/bin:/bin"};
    ScopedEnv which_{"VELLUMAX_FAKE_WHICH", ""};
};

TEST_F(SlowProfile, TheLoginShellStepCountsAsNotFoundAfterItsBound) {
    // The test finishes at all only because the lookup stops waiting on the helper's open output
    // and treats the shell step as not found.
    EXPECT_EQ(resolve_cli_binary("vellumaxtool"), std::nullopt);
}

TEST_F(SlowProfile, ACancelEndsTheLookupAndTheRun) {
    AppState state = AppState::make();
    ChildRecord entered = enter_run(*state.processes, "r");
    // Cancels only once the helper runs, so the cancel lands while the lookup is still in its
    // login shell step.
    std::thread canceller([&] {
        wait_for_helper();
        EXPECT_TRUE(cancel_run(state, "r"));
    });
    const RunResult run = exec(state, "p", std::nullopt, entered);
    // Joined before the assertions, so the thread never outlives the state it cancels.
    canceller.join();
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().message(), "Command failed: codex exec failed");
    ASSERT_EQ(run.entries.size(), 1u);
    EXPECT_EQ(run.entries[0].value, (json{{"runId", "r"}, {"ok", false}, {"error", ""}}));
}

TEST(ToolsEndWithTheApplication, WhateverEndsIt) {
    ScopedEnv bin("CODEX_BIN", testing::tool_script());
    // SIGKILL cannot be handled, so for it the tools' end cannot depend on the holder running any
    // code of its own.
    for (const int sig : {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGSEGV}) {
        SCOPED_TRACE(strsignal(sig));
        TempFolder pids("holder");
        // The test reads six bytes from the holder's output before counting pid files and expects
        // both tools' files to be there by then.
        auto holder = process::spawn_piped(
            {VELLUMAX_RUN_HOLDER, {pids.path().string()}, std::nullopt, process::Stdin::Closed});
        ASSERT_TRUE(holder);
        UniqueFd out = holder->take_stdout();
        char ready[6] = {};
        ASSERT_EQ(::read(out.get(), ready, 6), 6);
        const std::vector<pid_t> tools = pids_in(pids.path());
        ASSERT_EQ(tools.size(), 2u);
        // One of them was started by a thread that has ended: the tool must outlive that thread.
        EXPECT_EQ(still_running(tools, std::chrono::milliseconds(0)).size(), 2u);

        // Kills the holder, waits for it to exit and reaps it, then gives the tools one second to
        // end.
        ASSERT_EQ(::kill(holder->pid(), sig), 0);
        ASSERT_TRUE(process::wait_until_exited(holder->pid()));
        ASSERT_TRUE(holder->reap());
        EXPECT_TRUE(still_running(tools, std::chrono::milliseconds(1000)).empty());
        for (const pid_t pid : tools) {
            ::kill(pid, SIGKILL); // only if the check above failed
        }
    }
}

} // namespace
} // namespace vellumax::external_cli
