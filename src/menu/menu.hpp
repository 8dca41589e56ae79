#pragma once

#include <string>

#include "main/app_error.hpp"
#include "main/shell_interfaces.hpp"
#include "menu/menu_model.hpp"

namespace vellumax::menu {

/// Builds the bar with `labels` and installs it in place of the current one.
[[nodiscard]] Result<void> rebuild_menu(AppHandle &app, const MenuLabels &labels);

/// The set-up hook: builds the bar with the built-in English labels and installs it.
[[nodiscard]] Result<void> setup_menu(AppHandle &app);

/// The menu-event hook: shows and focuses the window "main", then sends "menu-event" with the
/// item's identifier to the page (except for `show_window`).
void forward_menu_event(AppHandle &app, const std::string &id);

} // namespace vellumax::menu
