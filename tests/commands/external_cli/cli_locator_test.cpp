/*
 * Tests `binary_variable` and `resolve_cli_binary` by steering the search through environment
 * variables: the tool's _BIN variable, LOCALAPPDATA, PATH pointing at a fake folder, and SHELL
 * naming a fake script, whose answers come from the VELLUMAX_FAKE_* variables. The fixture builds
 * a temporary tree holding one plain file and one copy in the per-user folder Vellumax/bin, so
 * every expected result is a path in that tree or none. The cases fix the order of the search: the
 * variable first, then the per-user folder, then the `which` lookup, then the shell.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/external_cli/cli_locator.hpp"
#include "commands/external_cli/run_fixture.hpp"

namespace vellumax::external_cli {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// A tool name no machine has in its fixed folders, so only the variables and lookups decide.
constexpr const char *kTool = "vellumaxtool";

class Locator : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the folder name keeps concurrent test processes apart; the
        // `remove_all` first clears whatever an earlier run with the same id left behind.
        root_ = fs::temp_directory_path() / ("vellumax-locator-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "Vellumax" / "bin");
        existing_ = (root_ / "tool").string();
        // A regular file that the _BIN variable and the lookups can name as an existing tool.
        std::ofstream(existing_) << "#!/bin/sh\n";
        // The per-user copy, where the cases expect the search to look when LOCALAPPDATA is the
        // temporary root.
        per_user_ = (root_ / "Vellumax" / "bin" / "vellumaxtool.exe").string();
        std::ofstream(per_user_) << "";
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    std::string existing_;
    std::string per_user_;
};

// The name is put in capitals with "_BIN" appended, so `kTool` gives the VELLUMAXTOOL_BIN variable
// the tests below set.
TEST(BinaryVariable, IsTheToolNameInCapitals) {
    EXPECT_EQ(binary_variable("codex"), "CODEX_BIN");
    EXPECT_EQ(binary_variable("claude"), "CLAUDE_BIN");
}

// The variable's value is used exactly as set: a path to a file or a folder is found, while a
// missing path, an empty value or one with a leading blank counts as absent and the search moves
// on to the per-user folder.
TEST_F(Locator, VariablesComeFirstAndAreTakenExactly) {
    struct Case {
        const char *name;
        std::optional<std::string> bin;
        std::optional<std::string> local_app_data;
        std::optional<std::string> expected;
    };
    const std::string root = root_.string();
    const Case cases[] = {
        {"bin naming a file wins over the per-user folder", existing_, root, existing_},
        {"bin naming a missing file falls through to the per-user folder", root + "/missing", root,
         per_user_},
        {"bin naming a folder is found", root, std::nullopt, root},
        {"bin with a blank around it is used as set, so not found", " " + existing_, root,
         per_user_},
        {"empty bin never exists", "", root, per_user_},
        {"per-user folder alone", std::nullopt, root, per_user_},
    };
    // The lookups find nothing for this name: `which` prints nothing, the shell likewise.
    ScopedEnv path("PATH", testing::tools_dir() + "/fakebin");
    // Both lookups print nothing, so only the _BIN variable and LOCALAPPDATA can decide these
    // cases.
    ScopedEnv which("VELLUMAX_FAKE_WHICH", "");
    ScopedEnv shell("SHELL", testing::tools_dir() + "/fake_shell.sh");
    ScopedEnv shell_out("VELLUMAX_FAKE_SHELL_OUT", "");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv bin("VELLUMAXTOOL_BIN", c.bin);
        ScopedEnv local("LOCALAPPDATA", c.local_app_data);
        EXPECT_EQ(resolve_cli_binary(kTool), c.expected);
    }
}

// The output of `which` is taken, without its line break, only when it names an existing path,
// even when `which` exits with status 1. Two lines together name no file, so the shell is asked
// next, and its answer is trimmed of blanks as well.
TEST_F(Locator, LookupOutputIsTrimmedAndMustExist) {
    struct Case {
        const char *name;
        std::string which_output;
        std::string which_status;
        std::string shell_output;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"which with a line break is trimmed", existing_ + "\\n", "0", "", existing_},
        {"which failing but printing a path is accepted", existing_ + "\\n", "1", "", existing_},
        {"two paths on two lines do not exist; the shell is asked",
         existing_ + "\\n" + existing_ + "\\n", "0", "  " + per_user_ + "\\n", per_user_},
        {"which printing a missing path; the shell finds nothing", "/no/such/tool\\n", "0", "",
         std::nullopt},
        {"nothing anywhere", "", "1", "", std::nullopt},
    };
    // With no _BIN or LOCALAPPDATA value given, only the two lookups can find the tool.
    ScopedEnv bin("VELLUMAXTOOL_BIN", std::nullopt);
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    ScopedEnv path("PATH", testing::tools_dir() + "/fakebin");
    ScopedEnv shell("SHELL", testing::tools_dir() + "/fake_shell.sh");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv which("VELLUMAX_FAKE_WHICH", c.which_output);
        ScopedEnv status("VELLUMAX_FAKE_WHICH_STATUS", c.which_status);
        ScopedEnv shell_out("VELLUMAX_FAKE_SHELL_OUT", c.shell_output);
        EXPECT_EQ(resolve_cli_binary(kTool), c.expected);
    }
}

// Nothing is remembered between calls: the first search finds no file at `later`, the file is then
// created, and the second search returns it.
TEST_F(Locator, AToolInstalledMeanwhileIsFoundByTheNextSearch) {
    const std::string later = (root_ / "later").string();
    ScopedEnv bin("VELLUMAXTOOL_BIN", later);
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    ScopedEnv path("PATH", testing::tools_dir() + "/fakebin");
    ScopedEnv which("VELLUMAX_FAKE_WHICH", "");
    ScopedEnv shell("SHELL", testing::tools_dir() + "/fake_shell.sh");
    ScopedEnv shell_out("VELLUMAX_FAKE_SHELL_OUT", "");
    EXPECT_EQ(resolve_cli_binary(kTool), std::nullopt);
    std::ofstream(later) << "";
    EXPECT_EQ(resolve_cli_binary(kTool), later);
}

} // namespace
} // namespace vellumax::external_cli
