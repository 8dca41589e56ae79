/*
 * Tests `run_exec_stream` against a scripted tool that CODEX_BIN names: the fixture runs a prompt
 * under run id "r1" through a `TimelineSink` and gathers the result and every recorded event into
 * an `Outcome`. The prompt selects what the script does, and `received_args` and `received_cwd`
 * read back, from the completion text, what the script got. The cases cover argument passing, the
 * working folder, exit codes, tools that cannot start, leaked descriptors and zombies, and the
 * process table's cancel, insert and remove.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_state/app_state.hpp"
#include "commands/external_cli/exec_run.hpp"
#include "commands/external_cli/process_table.hpp"
#include "commands/external_cli/run_commands.hpp"
#include "commands/external_cli/run_fixture.hpp"
#include "support/child_census.hpp"

namespace vellumax::external_cli {
namespace {

namespace fs = std::filesystem;
using testing::Entry;
using testing::ScopedEnv;
using testing::Timeline;
using testing::TimelineSink;

// One finished run: its result and its events in the order the timeline recorded them.
struct Outcome {
    Result<void> result;
    std::vector<Entry> entries;

    // The data of each "codex-stream" event, in order: the lines the tool wrote to standard
    // output.
    std::vector<std::string> stream_data() const {
        std::vector<std::string> data;
        for (const auto &e : entries) {
            if (e.name == "codex-stream") {
                data.push_back(e.value.at("data"));
            }
        }
        return data;
    }
    // The first "codex-complete" event, or null when the run sent none.
    const nlohmann::json *completion() const {
        for (const auto &e : entries) {
            if (e.name == "codex-complete") {
                return &e.value;
            }
        }
        return nullptr;
    }
    std::string text() const {
        const auto *done = completion();
        if (done == nullptr) {
            return {};
        }
        // A successful completion carries "output" and a failed one "error", as the exit-code test
        // checks, so this one call reads the text of either; empty when neither is there.
        return done->value("output", done->value("error", std::string()));
    }
};

// Each test gets a fresh `AppState` and CODEX_BIN naming the tool script, both members so they are
// in place before any `exec`.
class ExecRun : public ::testing::Test {
protected:
    Outcome exec(const std::string &prompt, const std::optional<std::string> &cwd = std::nullopt,
                 const std::optional<std::string> &model = std::nullopt,
                 const std::optional<StringMap> &config = std::nullopt) {
        auto timeline = std::make_shared<Timeline>();
        auto sink = std::make_shared<TimelineSink>(timeline);
        auto result =
            run_exec_stream(state_.processes, sink, "codex", prompt, cwd, "r1", model, config);
        return {std::move(result), timeline->entries()};
    }

    ScopedEnv bin_{"CODEX_BIN", testing::tool_script()};
    AppState state_ = AppState::make();
};

// Expected argument lists: "exec" and "--skip-git-repo-check", then "--model" whenever a model is
// given (even an empty one), one "-c key=value" per config entry with the value untouched, then
// "--" and the prompt. The "--" makes a prompt that starts with a dash, or is "--" itself, reach
// the tool as the prompt.
TEST_F(ExecRun, TheToolReceivesEachArgumentWhole) {
    struct Case {
        const char *name;
        std::optional<std::string> model;
        std::optional<StringMap> config;
        std::string prompt;
        std::vector<std::string> expected;
    };
    // Blanks, quotes, $HOME, backquotes, LF and CR LF: if this arrives unchanged as one argument,
    // no shell split or expanded it.
    const std::string tricky = "-n two  words \"quoted\" 'single' $HOME `x`\nsecond line\r\nthird";
    const Case cases[] = {
        {"model absent",
         std::nullopt,
         std::nullopt,
         "plain",
         {"exec", "--skip-git-repo-check", "--", "plain"}},
        {"model empty is an empty argument",
         "",
         std::nullopt,
         "plain",
         {"exec", "--skip-git-repo-check", "--model", "", "--", "plain"}},
        {"model and one config entry",
         "o3",
         StringMap{{"model_reasoning_effort", "high"}},
         "p",
         {"exec", "--skip-git-repo-check", "--model", "o3", "-c", "model_reasoning_effort=high",
          "--", "p"}},
        {"empty config adds nothing",
         std::nullopt,
         StringMap{},
         "p",
         {"exec", "--skip-git-repo-check", "--", "p"}},
        {"config values are not quoted or trimmed",
         std::nullopt,
         StringMap{{"k", " a b=c "}},
         "p",
         {"exec", "--skip-git-repo-check", "-c", "k= a b=c ", "--", "p"}},
        {"prompt with blanks, quotes, line breaks and a leading dash",
         std::nullopt,
         std::nullopt,
         tricky,
         {"exec", "--skip-git-repo-check", "--", tricky}},
        {"prompt that looks like the separator",
         std::nullopt,
         std::nullopt,
         "--",
         {"exec", "--skip-git-repo-check", "--", "--"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = exec(c.prompt, std::nullopt, c.model, c.config);
        ASSERT_TRUE(run.result) << run.result.error().message();
        EXPECT_EQ(testing::received_args(run.text()), c.expected);
    }
}

TEST_F(ExecRun, WorksInCwdOnlyWhenItIsAnExistingFolder) {
    const fs::path root =
        fs::temp_directory_path() / ("vellumax-cwd-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "folder");
    std::ofstream(root / "file") << "x";
    fs::create_directory_symlink(root / "folder", root / "link");
    // Paths are compared in canonical form, so the link case expects the folder it points to.
    const std::string own = fs::canonical(fs::current_path()).string();
    const std::string folder = fs::canonical(root / "folder").string();
    struct Case {
        const char *name;
        std::optional<std::string> cwd;
        std::string expected;
    };
    // Only an existing folder, reached directly or through a link, becomes the working folder; a
    // file, a missing path or no value leave the run in the test's own folder.
    const Case cases[] = {
        {"existing folder", (root / "folder").string(), folder},
        {"link to a folder is followed", (root / "link").string(), folder},
        {"a file", (root / "file").string(), own},
        {"a missing path", (root / "missing").string(), own},
        {"absent", std::nullopt, own},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = exec("where", c.cwd);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(testing::received_cwd(run.text()), c.expected);
    }
    fs::remove_all(root);
}

// The completion's "ok" follows the exit code: 0 gives "output" and a successful result, while any
// other code or death by a signal gives "error" and the message "Command failed: codex exec
// failed". Escape sequences and CR LF are cleaned, and a line that is not valid UTF-8 is left out
// of the stream.
TEST_F(ExecRun, ExitCodeDecidesTheOutcome) {
    struct Case {
        const char *name;
        std::string prompt;
        bool ok;
        std::vector<std::string> stream;
        std::string text; // lines sorted, since the two streams interleave freely
    };
    const Case cases[] = {
        {"exit 0 without output", "silent", true, {}, ""},
        {"exit 0 with output on both streams",
         "lines",
         true,
         {"one\n", "two\n"},
         "err\none\ntwo\n"},
        {"escapes and CR LF are cleaned", "colour", true, {"ok\n", "\n"}, "\nok\n"},
        {"invalid UTF-8 line skipped", "invalid", true, {"good\n", "after\n"}, "after\ngood\n"},
        {"only stderr and exit 1", "stderr-only", false, {}, "bang\nboom\n"},
        {"exit 2", "exit2", false, {"partial\n"}, "partial\n"},
        {"exit 3 without output", "exit3", false, {}, ""},
        {"killed by a signal is a failure", "kill-self", false, {"before\n"}, "before\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = exec(c.prompt);
        EXPECT_EQ(run.stream_data(), c.stream);
        const auto *done = run.completion();
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->at("runId"), "r1");
        EXPECT_EQ(done->at("ok"), c.ok);
        EXPECT_EQ(done->contains("output"), c.ok);
        EXPECT_EQ(done->contains("error"), !c.ok);
        std::vector<std::string> lines;
        std::string text = run.text();
        // Split into lines that keep their '\n', then sort them, since lines of standard output
        // and standard error may interleave in any order; e.g. "one\nerr\ntwo\n" becomes
        // "err\none\ntwo\n".
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t end = text.find('\n', pos);
            lines.push_back(text.substr(pos, end - pos + 1));
            pos = end + 1;
        }
        std::sort(lines.begin(), lines.end());
        std::string sorted;
        for (const auto &line : lines) {
            sorted += line;
        }
        EXPECT_EQ(sorted, c.text);
        if (c.ok) {
            EXPECT_TRUE(run.result);
        } else {
            ASSERT_FALSE(run.result);
            EXPECT_EQ(run.result.error().message(), "Command failed: codex exec failed");
        }
        // Every stream event comes before the one completion event, which is the last.
        EXPECT_EQ(run.entries.back().name, "codex-complete");
        // Once the run has ended, its entry is no longer in the process table, whatever the
        // outcome.
        EXPECT_TRUE(state_.processes->lock()->empty());
    }
}

// A tool that never starts gives the system's error text with its number, emits no event and
// leaves no table entry. PATH names an empty folder and SHELL a missing file, so the search cannot
// find some other tool in its place.
TEST_F(ExecRun, AToolThatCannotStartSendsNoEvent) {
    const fs::path empty =
        fs::temp_directory_path() / ("vellumax-empty-" + std::to_string(::getpid()));
    fs::create_directories(empty);
    struct Case {
        const char *name;
        std::string bin;
        std::string prompt;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing found, bare name not in PATH", (empty / "missing").string(), "p",
         "No such file or directory (os error 2)"},
        {"CODEX_BIN names a folder", empty.string(), "p", "Permission denied (os error 13)"},
        {"prompt longer than the system allows", testing::tool_script(), std::string(300000, 'x'),
         "Argument list too long (os error 7)"},
    };
    ScopedEnv path("PATH", empty.string());
    ScopedEnv shell("SHELL", "/nonexistent/shell");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv bin("CODEX_BIN", c.bin);
        const Outcome run = exec(c.prompt);
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.result.error().message(), c.expected);
        EXPECT_TRUE(run.entries.empty());
        EXPECT_TRUE(state_.processes->lock()->empty());
    }
    fs::remove_all(empty);
}

// "tool.sh" has no folder part, so it is found from the working folder and not in PATH. The folder
// is restored before the assertions, so a failing check does not leave the process in the tools
// folder.
TEST_F(ExecRun, ARelativeToolPathCountsFromTheWorkingFolder) {
    const fs::path before = fs::current_path();
    fs::current_path(testing::tools_dir());
    ScopedEnv bin("CODEX_BIN", "tool.sh"); // no folder part: not looked up in PATH
    const Outcome run = exec("echo:found");
    fs::current_path(before);
    ASSERT_TRUE(run.result) << run.result.error().message();
    EXPECT_EQ(run.stream_data(), (std::vector<std::string>{"found\n", "found\n"}));
}

// The run ends although standard error is flooded; the expected size, 100000 × 100 + 5, counts the
// flood and the 5 bytes of "done\n".
TEST_F(ExecRun, AFloodOnStderrDoesNotHang) {
    const Outcome run = exec("flood-stderr");
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.stream_data(), std::vector<std::string>{"done\n"});
    EXPECT_EQ(run.text().size(), 100000u * 100u + 5u);
}

// For "claude" the event names and the error text carry the tool's own name; the "exit2" prompt
// gives one stream event and then the completion.
TEST_F(ExecRun, ClaudeRunsUseTheirOwnNames) {
    ScopedEnv claude("CLAUDE_BIN", testing::tool_script());
    auto timeline = std::make_shared<Timeline>();
    auto result = run_exec_stream(state_.processes, std::make_shared<TimelineSink>(timeline),
                                  "claude", "exit2", std::nullopt, "c", std::nullopt, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Command failed: claude exec failed");
    const auto entries = timeline->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "claude-stream");
    EXPECT_EQ(entries[1].name, "claude-complete");
}

/// Open descriptors of this process.
std::size_t open_descriptors() {
    // The iterator's own descriptor is counted in every call alike, so two counts still compare.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// 200 runs, alternating success and failure, must leave the counts of open descriptors and zombie
// children where they were.
TEST_F(ExecRun, ManyRunsLeaveNoDescriptorsOrZombiesBehind) {
    (void)exec("silent"); // warm-up: the first run may open lasting descriptors of the library
    const std::size_t fds_before = open_descriptors();
    const std::size_t zombies_before = testing::child_census().zombies;
    for (int i = 0; i < 200; ++i) {
        const Outcome run = exec(i % 2 == 0 ? "lines" : "exit2");
        ASSERT_NE(run.completion(), nullptr) << i;
    }
    EXPECT_EQ(open_descriptors(), fds_before);
    EXPECT_EQ(testing::child_census().zombies, zombies_before);
}

// An unknown id, the empty one included, is answered with "Process not found for run_id: " and the
// id.
TEST(ProcessTable, CancelOfAnUnknownRunIsNotFound) {
    AppState state = AppState::make();
    for (const char *id : {"never-used", ""}) {
        SCOPED_TRACE(id);
        auto result = cancel_run(state, id);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), std::string("Process not found for run_id: ") + id);
    }
}

// A poisoned table lock gives the same not-found error, not some other failure.
TEST(ProcessTable, PoisonedLocksAnswerNotFound) {
    AppState state = AppState::make();
    state.processes->poison();
    auto result = cancel_run(state, "x");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<AppError::ProcessNotFound>());

    // A poisoned child lock: the entry goes, the child is not touched.
    AppState fresh = AppState::make();
    auto record = std::make_shared<ChildCell>(process::ChildProcess());
    record->child.poison();
    table_insert(*fresh.processes, "y", record);
    auto killed = cancel_run(fresh, "y");
    ASSERT_FALSE(killed);
    EXPECT_EQ(killed.error().message(), "Process not found for run_id: y");
    EXPECT_TRUE(fresh.processes->lock()->empty());
}

// A second insert under one id takes the place of the first; `use_count()` back at 1 shows the
// table let go of its reference to `first`. A second remove under the same id changes nothing.
TEST(ProcessTable, ASecondInsertUnderOneIdReplacesTheEntry) {
    ProcessTable table;
    auto first = std::make_shared<ChildCell>(process::ChildProcess());
    auto second = std::make_shared<ChildCell>(process::ChildProcess());
    table_insert(table, "same", first);
    table_insert(table, "same", second);
    EXPECT_EQ(table.lock()->at("same"), second);
    EXPECT_EQ(first.use_count(), 1);
    table_remove(table, "same");
    EXPECT_TRUE(table.lock()->empty());
    table_remove(table, "same"); // nothing there: no effect
}

} // namespace
} // namespace vellumax::external_cli
