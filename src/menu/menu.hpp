#pragma once

#include <map>
#include <string>

#include "main/app_error.hpp"
#include "main/shell_interfaces.hpp"

namespace vellumax::menu {

/// A map from a menu label key to its text in the page's language.
using MenuLabels = std::map<std::string, std::string>;

/// Builds the bar with `labels` and installs it in place of the current one.
[[nodiscard]] Result<void> rebuild_menu(AppHandle& app, const MenuLabels& labels);

} // namespace vellumax::menu
