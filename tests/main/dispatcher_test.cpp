/*
 * Drives dispatch_command with a fake app and a fresh state and checks its answers. Bad arguments
 * get an exact rejection text, and names that are not exact commands are not handled at all.
 * quit_app asks the app to exit with 0, and a cancel for an unknown run is rejected with the run
 * id. Every case builds its own Call, so one case's app, state and reply never reach another.
 */
#include <gtest/gtest.h>

#include "app_state/app_state.hpp"
#include "main/command_args.hpp"
#include "main/dispatcher.hpp"
#include "support/fake_shell.hpp"

namespace vellumax {
namespace {

using nlohmann::json;
using testing::FakeApp;
using testing::FakeReply;

// The request carries pointers to app and state, so a Call must outlive its dispatch.
struct Call {
    FakeApp app;
    AppState state = AppState::make();

    /// Dispatches one call and returns whether it was handled and its answer.
    std::pair<bool, std::optional<FakeReply::Answer>> run(const std::string& name, CommandPayload payload) {
        // The reply is shared with the request. After dispatch, get() gives the answer, or nothing
        // when none was sent.
        auto reply = std::make_shared<FakeReply>();
        CommandRequest request{name, std::move(payload), reply, &app, &state, app.sink};
        const bool handled = dispatch_command(std::move(request));
        return {handled, reply->get()};
    }
};

struct RejectCase {
    const char* name;
    std::string command;
    CommandPayload payload;
    std::string rejection;
};

// Each rejection names the offending key and command, then the reason. The reason is a missing key
// (for an object without it, or a payload that is not an object), an invalid type naming the JSON
// kind, or a bytes payload. With several keys the first one checked is named: write_file with
// neither key names path, and codex_config_set with bytes names key.
TEST(Dispatcher, RejectsBadArgumentsWithTheReaderText) {
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    const RejectCase cases[] = {
        {"empty object", "read_file", json::object(),
         "invalid args `path` for command `read_file`: command read_file missing required key path"},
        {"not an object", "read_file", json::array({"x"}),
         "invalid args `path` for command `read_file`: command read_file missing required key path"},
        {"number", "read_file", json{{"path", 5}},
         "invalid args `path` for command `read_file`: invalid type: integer `5`, expected a string"},
        {"negative number", "read_file", json{{"path", -5}},
         "invalid args `path` for command `read_file`: invalid type: integer `-5`, expected a string"},
        {"float", "read_file", json{{"path", 1.5}},
         "invalid args `path` for command `read_file`: invalid type: floating point `1.5`, expected a string"},
        {"null", "read_file", json{{"path", nullptr}},
         "invalid args `path` for command `read_file`: invalid type: null, expected a string"},
        {"boolean", "remove_file", json{{"path", true}},
         "invalid args `path` for command `remove_file`: invalid type: boolean `true`, expected a string"},
        {"array", "clear_dir", json{{"path", json::array()}},
         "invalid args `path` for command `clear_dir`: invalid type: sequence, expected a string"},
        {"object", "read_dir", json{{"path", json::object()}},
         "invalid args `path` for command `read_dir`: invalid type: map, expected a string"},
        {"write without content", "write_file", json{{"path", "/tmp/x"}},
         "invalid args `content` for command `write_file`: command write_file missing required key content"},
        {"write without either", "write_file", json::object(),
         "invalid args `path` for command `write_file`: command write_file missing required key path"},
        {"config set without key", "codex_config_set", json{{"value", "v"}},
         "invalid args `key` for command `codex_config_set`: command codex_config_set missing required key key"},
        {"labels as array", "rebuild_menu", json{{"labels", json::array()}},
         "invalid args `labels` for command `rebuild_menu`: invalid type: sequence, expected a map"},
        {"label value a number", "rebuild_menu", json{{"labels", {{"menu.file", "File"}, {"menu.edit", 7}}}},
         "invalid args `labels` for command `rebuild_menu`: invalid type: integer `7`, expected a string"},
        {"string value described quoted", "codex_cancel", json{{"runId", json{{"a", "b"}}}},
         "invalid args `runId` for command `codex_cancel`: invalid type: map, expected a string"},
        {"bytes payload", "read_file", bytes,
         "invalid args `path` for command `read_file`: command read_file expected a value for key path but the "
         "IPC call used a bytes payload"},
        {"bytes payload names first argument", "codex_config_set", bytes,
         "invalid args `key` for command `codex_config_set`: command codex_config_set expected a value for key key "
         "but the IPC call used a bytes payload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        const auto [handled, answer] = call.run(c.command, c.payload);
        EXPECT_TRUE(handled);
        ASSERT_TRUE(answer.has_value());
        // A rejected call is answered unresolved, with the text as a JSON string.
        EXPECT_FALSE(answer->resolved);
        EXPECT_EQ(answer->value, json(c.rejection));
    }
}

TEST(Dispatcher, DescribesStringsLikeTheJsonReader) {
    // Strings are described quoted and JSON-escaped, while other kinds are shown in backticks.
    EXPECT_EQ(describe_json_value(json("a\"b\n")), "string \"a\\\"b\\n\"");
    EXPECT_EQ(describe_json_value(json(false)), "boolean `false`");
}

TEST(Dispatcher, NamesMatchExactly) {
    // A different case, surrounding blanks, a prefix, the empty name and a plugin-style name all
    // miss: the call is not handled and no answer is sent.
    for (const char* name : {"Read_file", "read_file ", " read_file", "read", "READ_FILE", "", "plugin:dialog|open"}) {
        SCOPED_TRACE(name);
        Call call;
        const auto [handled, answer] = call.run(name, json::object());
        EXPECT_FALSE(handled);
        EXPECT_FALSE(answer.has_value());
    }
    // The not-found text keeps the name verbatim, so the trailing blank yields two spaces.
    EXPECT_EQ(command_not_found_text("read_file "), "Command read_file  not found");
}

TEST(Dispatcher, QuitAppAsksForExitZeroAndRepliesNull) {
    // quit_app ignores its payload, even a bytes one.
    for (const CommandPayload& payload : {CommandPayload(json::object()), CommandPayload(json{{"x", 1}}),
                                          CommandPayload(std::vector<std::uint8_t>{9})}) {
        Call call;
        const auto [handled, answer] = call.run("quit_app", payload);
        EXPECT_TRUE(handled);
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->resolved);
        EXPECT_EQ(answer->value, json(nullptr));
        // Each call records exactly one exit request, with code 0.
        EXPECT_EQ(call.app.exit_codes, std::vector<int>{0});
    }
}

TEST(Dispatcher, CancelOfUnknownRunIsRejectedWithItsId) {
    for (const char* command : {"codex_cancel", "claude_cancel"}) {
        Call call;
        // The extra key is ignored. The answer is the ProcessNotFound display text carrying the
        // given id.
        const auto [handled, answer] = call.run(command, json{{"runId", "r-1"}, {"extra", true}});
        EXPECT_TRUE(handled);
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->resolved);
        EXPECT_EQ(answer->value, json("Process not found for run_id: r-1"));
    }
}

} // namespace
} // namespace vellumax
