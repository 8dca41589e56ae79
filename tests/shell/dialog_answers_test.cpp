/*
 * Checks `DialogAnswers` against a temporary folder. `take` pops the next queued answer for one
 * dialog kind from `answers.json` and writes the rest back. `record` appends each request as one
 * JSON line to `requests.jsonl`. The fixture makes a fresh folder with `mkdtemp` for every test
 * and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/dialog_answers.hpp"

namespace vellumax::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class DialogFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vellumax-dialogs-XXXXXX").string();
        // `mkdtemp` replaces the `XXXXXX` in the writable buffer and creates that folder.
        folder_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    void write_answers(const std::string &text) const {
        // Binary mode writes the text byte for byte, half-written JSON included.
        std::ofstream(folder_ / "answers.json", std::ios::binary) << text;
    }
    [[nodiscard]] json read_answers() const {
        std::ifstream in(folder_ / "answers.json");
        return json::parse(in);
    }
    [[nodiscard]] std::vector<json> requests() const {
        std::ifstream in(folder_ / "requests.jsonl");
        std::vector<json> lines;
        // Each line must be a whole JSON value of its own.
        for (std::string line; std::getline(in, line);) {
            lines.push_back(json::parse(line));
        }
        return lines;
    }
    fs::path folder_;
};

TEST_F(DialogFolder, AnswersAreTakenInQueueOrderPerKind) {
    // Each kind has its own queue, taken from the front. A JSON null is an answer of its own,
    // while `std::nullopt` means nothing is left; the emptied arrays are written back.
    write_answers(R"({"open": ["/a.txt", null], "confirm": [true, false]})");
    const DialogAnswers answers(folder_);
    EXPECT_EQ(answers.take("confirm"), json(true));
    EXPECT_EQ(answers.take("open"), json("/a.txt"));
    EXPECT_EQ(answers.take("confirm"), json(false));
    EXPECT_EQ(answers.take("open"), json(nullptr));
    EXPECT_EQ(answers.take("open"), std::nullopt);
    EXPECT_EQ(read_answers(), json::parse(R"({"open": [], "confirm": []})"));
}

TEST_F(DialogFolder, NothingToTakeLeavesTheRequestPending) {
    struct Case {
        const char *name;
        const char *file; // null: no file
    };
    // Every row must give no answer: the file is missing, unparsable, not an object, lacks the
    // kind, holds a non-list or has an empty queue.
    const std::vector<Case> cases = {
        {"no file", nullptr},
        {"half-written file", R"({"save": ["/x)"},
        {"not an object", R"(["/x"])"},
        {"other kind only", R"({"open": ["/x"]})"},
        {"queue is not a list", R"({"save": "/x"})"},
        {"empty queue", R"({"save": []})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row's file is removed, so each row sees only its own file, or none at all.
        fs::remove(folder_ / "answers.json");
        if (c.file != nullptr) {
            write_answers(c.file);
        }
        EXPECT_EQ(DialogAnswers(folder_).take("save"), std::nullopt);
    }
}

TEST_F(DialogFolder, RequestsAreAppendedAsJsonLines) {
    const DialogAnswers answers(folder_);
    answers.record("open", json{{"directory", true}, {"multiple", false}});
    // The newline, the quotes and U+2028 must be escaped within the line, so the file still holds
    // exactly two lines.
    answers.record("message", json{{"message", "line\n\"quoted\" \u2028"}});
    const auto lines = requests();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0],
              json::parse(R"({"kind":"open","options":{"directory":true,"multiple":false}})"));
    EXPECT_EQ(lines[1]["kind"], "message");
    EXPECT_EQ(lines[1]["options"]["message"], "line\n\"quoted\" \u2028");
}

} // namespace
} // namespace vellumax::shell
