/*
 * Sends file commands through the dispatcher the way the page does and checks each reply: bad
 * write arguments are rejected without touching the file, a directory listing serializes with its
 * keys in a fixed order, and names and contents that are not UTF-8 still come back as valid JSON.
 * Every call builds its own fake application and state, so calls share nothing but the files on
 * disk.
 */
#include <gtest/gtest.h>

#include "app_state/app_state.hpp"
#include "commands/file_system/fs_fixture.hpp"
#include "main/dispatcher.hpp"
#include "support/fake_shell.hpp"

namespace vellumax {
namespace {

using nlohmann::json;
using testing::FakeApp;
using testing::FakeReply;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// When no reply arrives, a rejected placeholder is returned, so the test's assertions fail instead
// of the test crashing.
FakeReply::Answer call(const std::string &name, json args) {
    FakeApp app;
    AppState state = AppState::make();
    auto reply = std::make_shared<FakeReply>();
    CommandRequest request{name, CommandPayload(std::move(args)), reply, &app, &state, app.sink};
    EXPECT_TRUE(dispatch_command(std::move(request)));
    const auto answer = reply->get();
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(FakeReply::Answer{false, json("<no answer>")});
}

TEST(FileCommandsDispatch, WriteWithoutContentLeavesTheFileUntouched) {
    TempDir dir;
    const std::string path = dir.at("doc.txt");
    write_bytes(path, "kept");
    // Content that is missing, null or a number must each be rejected, and the file must keep its
    // old bytes.
    for (const json &args : {json{{"path", path}}, json{{"path", path}, {"content", nullptr}},
                             json{{"path", path}, {"content", 5}}}) {
        SCOPED_TRACE(args.dump());
        const auto answer = call("write_file", args);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(read_bytes(path), "kept");
    }
    // Content given as a string resolves with null and replaces the file's bytes.
    const auto written = call("write_file", json{{"path", path}, {"content", "new"}});
    EXPECT_TRUE(written.resolved);
    EXPECT_EQ(written.value, json(nullptr));
    EXPECT_EQ(read_bytes(path), "new");
}

TEST(FileCommandsDispatch, ReadDirRepliesWithAnArrayOfObjectsInKeyOrder) {
    TempDir dir;
    write_bytes(dir.at("a.txt"), "x");
    const auto answer = call("read_dir", json{{"path", dir.root()}});
    ASSERT_TRUE(answer.resolved) << answer.value.dump();
    // Comparing dumps checks the key order too: is_dir, then name, then path.
    EXPECT_EQ(answer.value.dump(),
              json::array({json{{"is_dir", false}, {"name", "a.txt"}, {"path", dir.at("a.txt")}}})
                  .dump());
    EXPECT_EQ(answer.value.dump(), "[{\"is_dir\":false,\"name\":\"a.txt\",\"path\":" +
                                       json(dir.at("a.txt")).dump() + "}]");
}

TEST(FileCommandsDispatch, RepliesThatCarryBytesFromDiskAreValidJson) {
    // The JSON writer refuses text that is not UTF-8; names and contents from disk must arrive.
    TempDir dir;
    write_bytes(dir.at("bad\xFE"), "a\xFF"
                                   "b");
    const auto listing = call("read_dir", json{{"path", dir.root()}});
    ASSERT_TRUE(listing.resolved);
    // The name that is not UTF-8 comes back empty while the path has its bad byte replaced; the
    // unreadable content below is replaced the same way.
    EXPECT_EQ(listing.value.dump(), "[{\"is_dir\":false,\"name\":\"\",\"path\":" +
                                        json(dir.at("bad\xEF\xBF\xBD")).dump() + "}]");

    const auto text = call("read_file", json{{"path", dir.at("bad\xFE")}});
    ASSERT_TRUE(text.resolved);
    EXPECT_EQ(text.value.dump(), "\"a\xEF\xBF\xBD"
                                 "b\"");

    const auto missing = call("read_file", json{{"path", dir.at("missing")}});
    EXPECT_FALSE(missing.resolved);
    // A missing file is rejected with the system's error text and error number.
    EXPECT_EQ(missing.value, json("No such file or directory (os error 2)"));
}

} // namespace
} // namespace vellumax
