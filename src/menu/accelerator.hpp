#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellumax::menu {

/// Rewrites an accelerator of the menu tables ("CmdOrCtrl+Shift+S": modifier names and one key
/// joined by "+") in the notation GTK parses ("<Control><Shift>s"). "CmdOrCtrl" is Control.
/// Absent for a text that names no key, repeats the key or uses an unknown modifier.
[[nodiscard]] std::optional<std::string> to_gtk_accelerator(std::string_view accelerator);

} // namespace vellumax::menu
