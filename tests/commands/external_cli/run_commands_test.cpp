/*
 * Tests the tool run commands end to end through RunFixture. call dispatches a command with a JSON
 * payload and returns a Timeline that records, in order, the events the run emits and its final
 * resolve or reject. The exec and login stream commands send each stdout line as a <tool>-stream
 * event, then one <tool>-complete event, and only then reply. cancel_run and the cancel commands
 * kill an exec run found by runId in state_.processes. The prompt text (lines, exit3, wait,
 * silent, echo:N) and VELLUMAX_LOGIN_MODE choose what the run does.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "app_state/app_state.hpp"
#include "commands/external_cli/run_commands.hpp"
#include "commands/external_cli/run_fixture.hpp"
#include "main/dispatcher.hpp"
#include "support/fake_shell.hpp"

namespace vellumax::external_cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Entry;
using testing::ScopedEnv;
using testing::Timeline;

class RunCommands : public testing::RunFixture {
protected:
    /// Waits until the first event named `name` has arrived.
    static void wait_for_event(const Timeline &timeline, const std::string &name) {
        // A fatal ASSERT here returns only from this helper, so callers proceed even if the event
        // never came.
        ASSERT_TRUE(timeline.wait_until([&](const std::vector<Entry> &all) {
            return std::any_of(all.begin(), all.end(),
                               [&](const Entry &e) { return e.name == name; });
        }));
    }
};

TEST_F(RunCommands, BadArgumentsAreRejectedByTheTaskBeforeAnyWork) {
    struct Case {
        const char *name;
        std::string command;
        json payload;
        std::string expected;
    };
    // Each message names the bad key and the command. The runId case shows a missing cwd is
    // accepted, so the next required key is reported.
    const Case cases[] = {
        {"no prompt", "codex_exec_stream", json{{"cwd", nullptr}},
         "invalid args `prompt` for command `codex_exec_stream`: command codex_exec_stream missing "
         "required key prompt"},
        {"no runId, taken after prompt and cwd", "claude_exec_stream", json{{"prompt", "p"}},
         "invalid args `runId` for command `claude_exec_stream`: command claude_exec_stream "
         "missing required key runId"},
        {"config holding a number", "codex_exec_stream",
         json{{"prompt", "p"}, {"runId", "r"}, {"config", {{"a", 5}}}},
         "invalid args `config` for command `codex_exec_stream`: invalid type: integer `5`, "
         "expected a string"},
        {"cwd of the wrong type", "codex_exec_stream",
         json{{"prompt", "p"}, {"cwd", 1}, {"runId", "r"}},
         "invalid args `cwd` for command `codex_exec_stream`: invalid type: integer `1`, expected "
         "a "
         "string"},
        {"login without runId", "codex_login_stream", json::object(),
         "invalid args `runId` for command `codex_login_stream`: command codex_login_stream "
         "missing "
         "required key runId"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto timeline = call(c.command, c.payload);
        const auto reply = timeline->wait_reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->kind, Entry::Rejected);
        EXPECT_EQ(reply->value, json(c.expected));
        EXPECT_EQ(timeline->entries().size(), 1u); // no event at all
    }
}

TEST_F(RunCommands, OptionalArgumentsMayBeNullOrAbsent) {
    // Keys given as null are treated like absent ones, and a successful run resolves with null.
    auto timeline = call("codex_exec_stream", json{{"prompt", "silent"},
                                                   {"runId", "n"},
                                                   {"cwd", nullptr},
                                                   {"model", nullptr},
                                                   {"config", nullptr}});
    const auto reply = timeline->wait_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, Entry::Resolved);
    EXPECT_EQ(reply->value, json(nullptr));
}

TEST_F(RunCommands, StreamEventsThenCompletionThenReply) {
    auto timeline = call("codex_exec_stream", json{{"prompt", "lines"}, {"runId", "order"}});
    ASSERT_TRUE(timeline->wait_reply());
    const auto entries = timeline->entries();
    // Two stream lines, then the completion, then the reply: the reply always comes last.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "codex-stream");
    EXPECT_EQ(entries[0].value.at("data"), "one\n");
    EXPECT_EQ(entries[1].name, "codex-stream");
    EXPECT_EQ(entries[1].value.at("data"), "two\n");
    EXPECT_EQ(entries[2].name, "codex-complete");
    EXPECT_EQ(entries[2].value.at("ok"), true);
    EXPECT_EQ(entries[3].kind, Entry::Resolved);
}

TEST_F(RunCommands, AFailedRunRejectsAfterItsCompletionEvent) {
    auto timeline = call("codex_exec_stream", json{{"prompt", "exit3"}, {"runId", "f"}});
    ASSERT_TRUE(timeline->wait_reply());
    const auto entries = timeline->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "codex-complete");
    // A failed completion carries error in place of output; it is empty here, and the reject text
    // is fixed per tool and action.
    EXPECT_EQ(entries[0].value, (json{{"runId", "f"}, {"ok", false}, {"error", ""}}));
    EXPECT_EQ(entries[1].kind, Entry::Rejected);
    EXPECT_EQ(entries[1].value, json("Command failed: codex exec failed"));
}

TEST_F(RunCommands, CancelDuringARunKillsItAndTheRunEndsFailed) {
    auto timeline = call("codex_exec_stream", json{{"prompt", "wait"}, {"runId", "c1"}});
    // Waiting for the first line ensures the run has started before it is cancelled.
    wait_for_event(*timeline, "codex-stream");

    EXPECT_TRUE(cancel_run(state_, "c1"));
    // The first cancel removes the run's entry, so a second cancel with the same id finds nothing.
    auto second = cancel_run(state_, "c1");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "Process not found for run_id: c1");

    const auto reply = timeline->wait_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, Entry::Rejected);
    EXPECT_EQ(reply->value, json("Command failed: codex exec failed"));
    const auto done = timeline->events("codex-complete");
    ASSERT_EQ(done.size(), 1u);
    // The completion still arrives after a kill, with error holding the text collected before it.
    EXPECT_EQ(done[0].value, (json{{"runId", "c1"}, {"ok", false}, {"error", "started\n"}}));
}

TEST_F(RunCommands, CancelThroughTheDispatcherAnswersAtOnce) {
    auto timeline = call("codex_exec_stream", json{{"prompt", "wait"}, {"runId", "d1"}});
    wait_for_event(*timeline, "codex-stream");
    // Either cancel command reaches a run of either tool.
    auto cancel = call("claude_cancel", json{{"runId", "d1"}});
    // The cancel command resolves on its own, before the run's reply is awaited.
    const auto answer = cancel->wait_reply();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, Entry::Resolved);
    ASSERT_TRUE(timeline->wait_reply());

    // Once the run has replied its entry is gone, so a later cancel rejects with the not-found
    // text.
    auto after = call("codex_cancel", json{{"runId", "d1"}});
    const auto late = after->wait_reply();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->kind, Entry::Rejected);
    EXPECT_EQ(late->value, json("Process not found for run_id: d1"));
}

TEST_F(RunCommands, CancelAfterTheCompletionEventIsNotFound) {
    auto timeline = call("codex_exec_stream", json{{"prompt", "silent"}, {"runId", "done"}});
    // By the time the completion event is sent the run is no longer registered, so a cancel
    // already finds nothing even if the reply is still pending.
    wait_for_event(*timeline, "codex-complete");
    auto result = cancel_run(state_, "done");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Process not found for run_id: done");
    ASSERT_TRUE(timeline->wait_reply());
}

TEST_F(RunCommands, FiftyRunsAtOnceEachGetTheirOwnEvents) {
    constexpr int kRuns = 50;
    std::vector<std::shared_ptr<Timeline>> timelines;
    for (int i = 0; i < kRuns; ++i) {
        // Distinct prompts and runIds let each timeline prove it received only its own run's
        // events.
        timelines.push_back(call("codex_exec_stream", json{{"prompt", "echo:" + std::to_string(i)},
                                                           {"runId", "run-" + std::to_string(i)}}));
    }
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(i);
        const auto reply = timelines[i]->wait_reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->kind, Entry::Resolved);
        const std::string id = "run-" + std::to_string(i);
        const std::string line = std::to_string(i) + "\n";
        const auto stream = timelines[i]->events("codex-stream");
        ASSERT_EQ(stream.size(), 2u);
        for (const auto &event : stream) {
            EXPECT_EQ(event.value, (json{{"runId", id}, {"channel", "stdout"}, {"data", line}}));
        }
        const auto done = timelines[i]->events("codex-complete");
        ASSERT_EQ(done.size(), 1u);
        // Each echo run writes its line twice, so the output is the line repeated and there are
        // two stream events.
        EXPECT_EQ(done[0].value, (json{{"runId", id}, {"ok", true}, {"output", line + line}}));
    }
    // Every finished run removes its entry, so after 50 replies the process map is empty.
    EXPECT_TRUE(state_.processes->lock()->empty());
}

class LoginCommands : public RunCommands {
protected:
    // Both tool variables point at login.sh for the fixture's lifetime, so either tool's login
    // runs the same script.
    ScopedEnv login_codex_{"CODEX_BIN", testing::tools_dir() + "/login.sh"};
    ScopedEnv login_claude_{"CLAUDE_BIN", testing::tools_dir() + "/login.sh"};
};

TEST_F(LoginCommands, OutcomesOfALoginRun) {
    struct Case {
        const char *name;
        std::string command;
        std::optional<std::string> mode;
        std::string tool;
        std::vector<std::string> stream;
        json completion;
        Entry::Kind reply;
        json reply_value;
    };
    // Success completions carry output and failed ones carry error; the claude case shows event
    // names and messages take the tool's name.
    const Case cases[] = {
        {"two lines and exit 0",
         "codex_login_stream",
         std::nullopt,
         "codex",
         {"Visit the page\n", "Logged in\n"},
         json{{"runId", "L"}, {"ok", true}, {"output", "Visit the page\nLogged in\n"}},
         Entry::Resolved,
         json(nullptr)},
        {"exit 1",
         "codex_login_stream",
         "fail",
         "codex",
         {},
         json{{"runId", "L"}, {"ok", false}, {"error", "denied\n"}},
         Entry::Rejected,
         json("Command failed: codex login failed")},
        {"claude uses its own names",
         "claude_login_stream",
         "fail",
         "claude",
         {},
         json{{"runId", "L"}, {"ok", false}, {"error", "denied\n"}},
         Entry::Rejected,
         json("Command failed: claude login failed")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Scoped to one iteration, so each case's mode is undone before the next case starts.
        ScopedEnv mode("VELLUMAX_LOGIN_MODE", c.mode);
        auto timeline = call(c.command, json{{"runId", "L"}});
        const auto reply = timeline->wait_reply();
        ASSERT_TRUE(reply);
        std::vector<std::string> stream;
        for (const auto &e : timeline->events(c.tool + "-stream")) {
            stream.push_back(e.value.at("data"));
        }
        EXPECT_EQ(stream, c.stream);
        const auto done = timeline->events(c.tool + "-complete");
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].value, c.completion);
        EXPECT_EQ(reply->kind, c.reply);
        EXPECT_EQ(reply->value, c.reply_value);
    }
}

TEST_F(LoginCommands, ALoginRunCannotBeCancelled) {
    // In wait mode the login script is held until this file exists; the pid suffix keeps
    // concurrent test processes apart.
    const fs::path flag =
        fs::temp_directory_path() / ("vellumax-login-" + std::to_string(::getpid()));
    fs::remove(flag);
    ScopedEnv mode("VELLUMAX_LOGIN_MODE", "wait");
    ScopedEnv flag_env("VELLUMAX_LOGIN_FLAG", flag.string());
    auto timeline = call("codex_login_stream", json{{"runId", "login-1"}});
    wait_for_event(*timeline, "codex-stream");
    // Login runs are not registered for cancelling, so the cancel reports not found and the run
    // keeps going.
    auto result = cancel_run(state_, "login-1");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Process not found for run_id: login-1");
    // Creating the flag releases the held login, which then completes normally.
    std::ofstream(flag) << "";
    const auto reply = timeline->wait_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, Entry::Resolved);
    const auto done = timeline->events("codex-complete");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].value.at("output"), "waiting\ndone\n");
    fs::remove(flag);
}

TEST_F(LoginCommands, NoToolAndNoShellRejectsWithoutEvents) {
    const fs::path empty =
        fs::temp_directory_path() / ("vellumax-nobin-" + std::to_string(::getpid()));
    // An empty folder as PATH, no CODEX_BIN and an absolute but missing SHELL leave nothing to
    // start. The reply is the OS error text and no event is sent.
    fs::create_directories(empty);
    ScopedEnv bin("CODEX_BIN", std::nullopt);
    ScopedEnv path("PATH", empty.string());
    ScopedEnv shell("SHELL", "/nonexistent/zsh");
    auto timeline = call("codex_login_stream", json{{"runId", "x"}});
    const auto reply = timeline->wait_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, Entry::Rejected);
    EXPECT_EQ(reply->value, json("No such file or directory (os error 2)"));
    EXPECT_EQ(timeline->entries().size(), 1u);
    fs::remove_all(empty);
}

/// Runs the first task it is given and refuses every later one, as a run time out of threads.
class StarvedRuntime : public Runtime {
public:
    // Joins the one thread it started, so that task finishes before the runtime is destroyed.
    ~StarvedRuntime() override {
        for (auto &thread : threads_) {
            thread.join();
        }
    }
    void spawn(std::function<void()> task) override {
        // The post-increment lets only the first call run; every later call throws the same
        // system_error a failed thread start would give.
        if (started_++ > 0) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "thread creation failed");
        }
        threads_.emplace_back(std::move(task));
    }

private:
    int started_ = 0;
    std::vector<std::thread> threads_;
};

class StarvedApp : public testing::FakeApp {
public:
    // Replaces the runtime the command uses while keeping the rest of FakeApp.
    Runtime &runtime() override { return runtime_; }
    StarvedRuntime runtime_;
};

// The first spawn runs the command task itself, and its attempt to start the worker is refused.
// The reply must start with the per-command prefix, contain the thrown message, and be the only
// entry.
TEST(RunCommandJoinFailure, AWorkerThatCannotRunGivesTheJoinFailureText) {
    struct Case {
        const char *command;
        json payload;
        const char *prefix;
    };
    const Case cases[] = {
        {"codex_exec_stream", json{{"prompt", "p"}, {"runId", "r"}},
         "Command failed: Failed to join codex stream worker: "},
        {"claude_exec_stream", json{{"prompt", "p"}, {"runId", "r"}},
         "Command failed: Failed to join claude stream worker: "},
        {"codex_login_stream", json{{"runId", "r"}},
         "Command failed: Failed to join codex login worker: "},
        {"claude_login_stream", json{{"runId", "r"}},
         "Command failed: Failed to join claude login worker: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        auto app = std::make_unique<StarvedApp>();
        AppState state = AppState::make();
        auto timeline = std::make_shared<Timeline>();
        // The reply and the event sink share one timeline, so the entry count covers both replies
        // and events.
        CommandRequest request{
            c.command, c.payload, std::make_shared<testing::TimelineReply>(timeline),
            app.get(), &state,    std::make_shared<testing::TimelineSink>(timeline)};
        start_run_command(std::move(request));
        const auto reply = timeline->wait_reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->kind, Entry::Rejected);
        const std::string text = reply->value.get<std::string>();
        // rfind at position 0 matches only at the start, so this checks the prefix.
        EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << text;
        EXPECT_NE(text.find("failed: thread creation failed"), std::string::npos) << text;
        EXPECT_EQ(timeline->entries().size(), 1u);
    }
}

} // namespace
} // namespace vellumax::external_cli
