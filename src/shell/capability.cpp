/*
 * Maps the permission identifiers of a capability to the shell's plug-in commands through a fixed
 * table, and builds the text that rejects a command the capability does not grant. For each
 * identifier given, granted_plugin_commands scans the whole table and adds the commands of every
 * matching row to one sorted set.
 */
#include "shell/capability.hpp"

#include <array>
#include <initializer_list>

namespace vellumax::shell {

namespace {

// One row of the table: a permission identifier and the commands it grants.
struct Grant {
    std::string_view permission;
    std::initializer_list<std::string_view> commands;
};

// The default sets name only what the shell offers; the core default set carries the event set.
const std::array<Grant, 9> grants = {{
    {"core:default", {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit"}},
    {"core:event:default", {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit"}},
    {"core:event:allow-listen", {"plugin:event|listen", "plugin:event|unlisten"}},
    {"core:event:allow-unlisten", {"plugin:event|unlisten"}},
    {"core:event:allow-emit", {"plugin:event|emit"}},
    {"dialog:default", {"plugin:dialog|message", "plugin:dialog|confirm"}},
    {"dialog:allow-open", {"plugin:dialog|open"}},
    {"dialog:allow-save", {"plugin:dialog|save"}},
    {"dialog:allow-message", {"plugin:dialog|message"}},
}};

} // namespace

std::set<std::string> granted_plugin_commands(std::span<const std::string_view> permissions) {
    std::set<std::string> granted;
    for (const std::string_view permission : permissions) {
        for (const auto &grant : grants) {
            // Exact, case-sensitive match: an unknown identifier matches no row, and because the
            // result is a set, {"core:event:allow-listen", "core:event:allow-unlisten"} yields
            // listen and unlisten, with unlisten only once.
            if (grant.permission == permission) {
                granted.insert(grant.commands.begin(), grant.commands.end());
            }
        }
    }
    return granted;
}

std::string not_allowed_text(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by the application's capability";
}

} // namespace vellumax::shell
