/*
 * Checks that `granted_plugin_commands` turns permission identifiers into the set of plugin
 * commands they allow. The result is the union over every identifier. Unknown identifiers and ones
 * with different letter case grant nothing.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/capability.hpp"

namespace vellumax::shell {
namespace {

TEST(Capability, ApplicationPermissionsGrantDialogsAndEventsOnly) {
    // Together, these seven identifiers grant exactly the seven dialog and event commands below,
    // and nothing else.
    constexpr std::array<std::string_view, 7> permissions = {
        "core:default",   "core:event:default", "core:event:allow-listen", "core:event:allow-emit",
        "dialog:default", "dialog:allow-open",  "dialog:allow-save"};
    const std::set<std::string> expected = {"plugin:dialog|open",    "plugin:dialog|save",
                                            "plugin:dialog|message", "plugin:dialog|confirm",
                                            "plugin:event|listen",   "plugin:event|unlisten",
                                            "plugin:event|emit"};
    EXPECT_EQ(granted_plugin_commands(permissions), expected);
}

TEST(Capability, EachPermissionGrantsOnlyItsOwnCommands) {
    struct Case {
        const char *name;
        std::vector<std::string_view> permissions;
        std::set<std::string> expected;
    };
    // Each row grants only its own commands: `dialog:default` gives message and confirm but
    // neither file chooser, and a match is case-sensitive.
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"unknown identifier", {"fs:default", "shell:allow-execute"}, {}},
        {"open only", {"dialog:allow-open"}, {"plugin:dialog|open"}},
        {"dialog default has no file choosers",
         {"dialog:default"},
         {"plugin:dialog|message", "plugin:dialog|confirm"}},
        {"emit only", {"core:event:allow-emit"}, {"plugin:event|emit"}},
        {"case matters", {"Dialog:Allow-Open"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(granted_plugin_commands(c.permissions), c.expected);
    }
}

} // namespace
} // namespace vellumax::shell
