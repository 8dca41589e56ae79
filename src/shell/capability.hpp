#pragma once

// Which of the shell's own commands ("plugin:<plugin>|<command>") the page may call, resolved
// from the permission identifiers of the application's capability.

#include <set>
#include <span>
#include <string>
#include <string_view>

namespace vellumax::shell {

/// The plug-in commands that `permissions` grant, e.g. "plugin:dialog|open".
/// An identifier the shell does not know grants nothing.
[[nodiscard]] std::set<std::string>
granted_plugin_commands(std::span<const std::string_view> permissions);

/// The rejection text of a plug-in command the capability does not grant.
[[nodiscard]] std::string not_allowed_text(std::string_view name);

} // namespace vellumax::shell
