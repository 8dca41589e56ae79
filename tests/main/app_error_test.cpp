/*
 * Checks AppError's three outward forms for each variant: the display text from message(), the
 * debug text from debug_text(), and the JSON value from to_json(), which is the display text as a
 * JSON string. IO errors are built from an errno or a custom message, and the shell variant wraps
 * a ShellError. The other variants come from named factories. A separate test shows that only the
 * shell variant reports a source.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "main/app_error.hpp"

namespace vellumax {
namespace {

// One variant with the display and debug texts it must give; name labels the case in failure
// output.
struct DisplayCase {
    const char* name;
    AppError error;
    std::string display;
    std::string debug;
};

TEST(AppError, DisplayAndDebugTextsOfEveryVariant) {
    // Empty texts still keep their prefix. The last case shows that the display text keeps quotes,
    // newline and backslash raw, while the debug text escapes them but leaves ü as it is.
    const DisplayCase cases[] = {
        {"io with code", IoError::from_errno(ENOENT), "No such file or directory (os error 2)",
         "Io(Os { code: 2, message: \"No such file or directory\" })"},
        {"io without code", IoError::custom("failed to write whole buffer"), "failed to write whole buffer",
         "Io(Custom { message: \"failed to write whole buffer\" })"},
        {"shell", ShellError{"unknown path"}, std::string(AppError::shell_prefix) + "unknown path",
         "Shell(ShellError { message: \"unknown path\" })"},
        {"command", AppError::command("codex exec failed"), "Command failed: codex exec failed",
         "Command(\"codex exec failed\")"},
        {"command empty", AppError::command(""), "Command failed: ", "Command(\"\")"},
        {"process not found empty", AppError::process_not_found(""), "Process not found for run_id: ",
         "ProcessNotFound(\"\")"},
        {"config", AppError::config("HOME not set"), "Configuration error: HOME not set", "Config(\"HOME not set\")"},
        {"config empty", AppError::config(""), "Configuration error: ", "Config(\"\")"},
        {"text kept as is", AppError::command("a \"b\"\nü\\"), "Command failed: a \"b\"\nü\\",
         "Command(\"a \\\"b\\\"\\nü\\\\\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.message(), c.display);
        EXPECT_EQ(c.error.debug_text(), c.debug);
        // to_json is called on a moved copy because the case array is const.
        AppError copy = c.error;
        const nlohmann::json json = std::move(copy).to_json();
        ASSERT_TRUE(json.is_string());
        // The JSON form is always the display text, not the debug text.
        EXPECT_EQ(json.get<std::string>(), c.display);
    }
}

TEST(AppError, JsonFormEscapesWhatJsonRequires) {
    const nlohmann::json json = AppError::command("q\"b\\c\x01ü").to_json();
    EXPECT_EQ(json.dump(), "\"Command failed: q\\\"b\\\\c\\u0001ü\"");
}

TEST(AppError, SourceIsTheShellErrorOnly) {
    // source() gives the ShellError's message for the shell variant and nullopt for the IO and
    // command variants.
    EXPECT_EQ(AppError(ShellError{"menu"}).source(), "menu");
    EXPECT_EQ(AppError(IoError::from_errno(EACCES)).source(), std::nullopt);
    EXPECT_EQ(AppError::command("x").source(), std::nullopt);
}

} // namespace
} // namespace vellumax
