#pragma once

// Renders the menu model (src/menu/menu_model.hpp) into a GtkMenuBar.

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "menu/menu_model.hpp"

namespace vellumax::shell {

enum class StandardEdit { Undo, Redo, Cut, Copy, Paste };

/// What the rendered bar calls when an entry is chosen, by a click or by its accelerator.
struct MenuActions {
    /// An item of the program's, with its identifier.
    std::function<void(const std::string &id)> item_chosen;
    /// One of the standard edit items; these never reach `item_chosen`.
    std::function<void(StandardEdit)> standard_chosen;
};

/// Creates the widgets of `bar`: labels as plain text (no mnemonics, no markup), every entry
/// enabled, each accelerator added to `accel_group` ("CmdOrCtrl" is Control).
/// Returns a new, floating, shown GtkMenuBar for the caller to pack, or null when an accelerator
/// of the model cannot be understood; then nothing was created and `accel_group` is untouched.
///
/// NOTE: with the environment variable VELLUMAX_TEST_MENU_DUMP set to a file path, every bar
/// writes {"generation": <how many bars were mapped>, "menus": describe_menu_bar(bar)} there once
/// it is mapped (for end-to-end tests).
[[nodiscard]] GtkWidget *render_menu_bar(const menu::MenuBar &bar, GtkAccelGroup *accel_group,
                                         const MenuActions &actions);

/// The labels and accelerators the widgets of a rendered bar show, as JSON: an array of menus
/// {"label", "entries"}; an entry is {"label", "accel"?, "entries"?} or {"separator": true}.
[[nodiscard]] std::string describe_menu_bar(GtkWidget *bar);

} // namespace vellumax::shell
