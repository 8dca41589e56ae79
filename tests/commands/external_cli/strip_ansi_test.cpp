#include <gtest/gtest.h>

#include <random>
#include <string>

#include "commands/external_cli/strip_ansi.hpp"

namespace vellumax::external_cli {
namespace {

struct Case {
    const char *name;
    std::string input;
    std::string expected;
};

TEST(StripAnsi, RemovesWhatTheParserDoesNotPrint) {
    const std::string esc = "\x1b";
    const Case cases[] = {
        // Escape sequences: ESC, intermediates, one final character.
        {"save cursor ESC 7", esc + "7a", "a"},
        {"charset ESC ( B", "x" + esc + "(By", "xy"},
        {"several intermediates", esc + " #(8z", "z"},
        {"an intermediate then [ is a final, not a control sequence", esc + "([q", "q"},
        // Control sequences: colours, cursor movement, erasing.
        {"colour around text", esc + "[32mok" + esc + "[0m", "ok"},
        {"cursor position with parameters", esc + "[12;40Hhere", "here"},
        {"erase line", "a" + esc + "[2Kb", "ab"},
        {"private parameter and intermediate", esc + "[?25l" + esc + "[1 qv", "v"},
        {"C0 inside a control sequence is removed, sequence goes on", esc + "[3\t1mz", "z"},
        // Operating-system commands end at BEL or at the next ESC.
        {"window title ended by BEL", esc + "]0;title\atext", "text"},
        {"title ended by the string terminator", esc + "]2;t" + esc + "\\text", "text"},
        {"title ended by a new sequence", esc + "]2;t" + esc + "[1mtext", "text"},
        // Device-control strings and the other control strings end at the next ESC.
        {"device-control string", "a" + esc + "Pq#0;2;0;0;0" + esc + "\\b", "ab"},
        {"SOS string", "a" + esc + "Xhidden" + esc + "\\b", "ab"},
        {"PM string", "a" + esc + "^hidden" + esc + "\\b", "ab"},
        {"APC string", "a" + esc + "_hidden" + esc + "\\b", "ab"},
        {"BEL does not end a device-control string", esc + "Pab\acd" + esc + "\\e", "e"},
        // CAN and SUB abandon what is in progress and are removed.
        {"CAN abandons a control sequence", esc + "[31\x18m", "m"},
        {"SUB abandons a string", esc + "]0;ti\x1atle", "tle"},
        {"CAN on the ground is removed", "a\x18z", "az"},
        // C0 controls other than the line feed.
        {"tab on the ground is kept: it indents code", "a\tb", "a\tb"},
        {"leading tabs are kept", "\t\tx" + esc + "[0m\ty", "\t\tx\ty"},
        {"carriage return inside the line", "a\rb", "ab"},
        {"trailing carriage return", "ok\r", "ok"},
        {"backspace and BEL", "a\bb\ac", "abc"},
        {"NUL", std::string("a\0b", 3), "ab"},
        {"line feed is kept", "a\nb", "a\nb"},
        // C1 controls are code points U+0080..U+009F, removed alone.
        {"CSI as a C1 character opens nothing",
         "\xc2\x9b"
         "31m",
         "31m"},
        {"NEL U+0085", "a\xc2\x85z", "az"},
        {"U+009F", "a\xc2\x9fz", "az"},
        {"U+00A0 is printed", "a\xc2\xa0z", "a\xc2\xa0z"},
        // Text that must pass through.
        {"DEL survives", "a\x7f", "a\x7f"},
        {"Japanese text", "日本語のテキスト", "日本語のテキスト"},
        {"ellipsis bytes are not C1", "wait\xe2\x80\xa6", "wait\xe2\x80\xa6"},
        {"emoji", "ok \xf0\x9f\x91\x8d", "ok \xf0\x9f\x91\x8d"},
        {"empty", "", ""},
        // A sequence open at the end of the line takes the rest of it.
        {"unfinished control sequence", "abc" + esc + "[31", "abc"},
        {"lone ESC at the end", "abc" + esc, "abc"},
        {"unfinished title", "abc" + esc + "]0;never ended", "abc"},
        {"non-ASCII inside a sequence is part of it", esc + "[3é1mz", "z"},
        {"bytes that are not UTF-8 are dropped", "a\xff\xc3z", "az"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strip_ansi(c.input), c.expected);
    }
}

TEST(StripAnsi, StartsFreshForEveryLine) {
    EXPECT_EQ(strip_ansi("abc\x1b[31"), "abc");
    EXPECT_EQ(strip_ansi("mnext"), "mnext");
}

TEST(StripAnsi, RandomBytesNeverCrashAndNeverGainLineFeeds) {
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> length(0, 64);
    std::uniform_int_distribution<int> byte(0, 255);
    // Bytes that drive the parser are made frequent so every state is reached.
    const unsigned char interesting[] = {0x1b, '[',  ']',  'P',  'X',  '^',  '_', 0x07,
                                         0x18, 0x1a, '\n', '\r', 0xc2, 0x9b, ';', '\\'};
    for (int round = 0; round < 20000; ++round) {
        std::string input;
        const int n = length(random);
        for (int i = 0; i < n; ++i) {
            const int pick = byte(random);
            input.push_back(static_cast<char>(pick < 96 ? interesting[pick % sizeof interesting]
                                                        : static_cast<unsigned char>(pick)));
        }
        const std::string out = strip_ansi(input);
        const auto feeds = [](const std::string &text) {
            return std::count(text.begin(), text.end(), '\n');
        };
        ASSERT_LE(feeds(out), feeds(input)) << "round " << round;
        ASSERT_LE(out.size(), input.size()) << "round " << round;
        ASSERT_EQ(out.find('\x1b'), std::string::npos) << "round " << round;
    }
}

} // namespace
} // namespace vellumax::external_cli
