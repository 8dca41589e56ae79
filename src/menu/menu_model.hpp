#pragma once

// The native menu bar as plain values: the constant tables of its items, the two label sources and
// the builder that makes the whole bar from one of them. Nothing here touches the toolkit; the
// shell renders a `MenuBar` into native widgets (src/shell/menu_bar.hpp).

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vellumax::menu {

/// A map from a menu label key to its text in the page's language.
using MenuLabels = std::map<std::string, std::string>;

/// One constant row of a menu table.
struct MenuItemSpec {
    std::string_view id;
    std::string_view label_key;
    std::string_view default_label;
    /// In the shell's notation ("CmdOrCtrl+Shift+S"); empty means no keyboard shortcut.
    std::string_view accelerator;
};

/// One constant row of the language table: no built-in label of its own, no accelerator.
struct LanguageItemSpec {
    std::string_view id;
    std::string_view label_key;
};

inline constexpr std::array<MenuItemSpec, 7> file_menu_items = {{
    {"new_file", "menu.item.newFile", "New File", "CmdOrCtrl+N"},
    {"open_file", "menu.item.openFile", "Open File...", "CmdOrCtrl+O"},
    {"open_folder", "menu.item.openFolder", "Open Folder...", ""},
    {"save", "menu.item.save", "Save", "CmdOrCtrl+S"},
    {"save_as", "menu.item.saveAs", "Save As\u2026", "CmdOrCtrl+Shift+S"},
    {"close_tab", "menu.item.closeTab", "Close Tab", "CmdOrCtrl+W"},
    {"quit_app", "menu.item.quit", "Quit Vellumax (Beta)", "CmdOrCtrl+Q"},
}};

inline constexpr std::array<MenuItemSpec, 3> edit_menu_items = {{
    {"find", "menu.item.find", "Find", "CmdOrCtrl+F"},
    {"replace", "menu.item.replace", "Replace", "CmdOrCtrl+H"},
    {"select_all_occurrences", "menu.item.selectAllOccurrences", "Select All Occurrences",
     "CmdOrCtrl+Shift+L"},
}};

inline constexpr std::array<MenuItemSpec, 3> theme_menu_items = {{
    {"theme_dark", "menu.item.theme.dark", "Dark", ""},
    {"theme_light", "menu.item.theme.light", "Light", ""},
    {"theme_load_custom", "menu.item.theme.loadCustom", "Load Custom", ""},
}};

inline constexpr std::array<LanguageItemSpec, 6> language_menu_items = {{
    {"language_en", "menu.item.lang.en"},
    {"language_uk", "menu.item.lang.uk"},
    {"language_es", "menu.item.lang.es"},
    {"language_fr", "menu.item.lang.fr"},
    {"language_ja", "menu.item.lang.ja"},
    {"language_de", "menu.item.lang.de"},
}};

/// An operation from a label key to its text. It cannot fail: an unknown key is its own label.
using LabelSource = std::function<std::string(const std::string &key)>;

/// The built-in English label of one of the 37 known keys, else a copy of the key.
[[nodiscard]] std::string default_menu_label(const std::string &key);

/// The map's text for the key, else a copy of the key; no fall-back to the built-in labels.
[[nodiscard]] std::string lookup_menu_label(const MenuLabels &labels, const std::string &key);

/// A plain item of the program's: choosing it reports `id` to the menu-event hook.
struct MenuItem {
    std::string id;
    std::string label;
    /// As the table gives it ("CmdOrCtrl+N"); absent means no keyboard shortcut.
    std::optional<std::string> accelerator;

    friend bool operator==(const MenuItem &, const MenuItem &) = default;
};

enum class StandardKind { Undo, Redo, Cut, Copy, Paste };

/// One of the shell's own edit items: the shell carries it out and reports no choice of it.
struct StandardItem {
    StandardKind kind;
    std::string label;

    friend bool operator==(const StandardItem &, const StandardItem &) = default;
};

struct Separator {
    friend bool operator==(const Separator &, const Separator &) = default;
};

struct MenuEntry;

struct Submenu {
    std::string title;
    std::vector<MenuEntry> entries;

    friend bool operator==(const Submenu &, const Submenu &);
};

struct MenuEntry {
    std::variant<MenuItem, StandardItem, Separator, Submenu> value;

    friend bool operator==(const MenuEntry &, const MenuEntry &) = default;
};

inline bool operator==(const Submenu &a, const Submenu &b) {
    return a.title == b.title && a.entries == b.entries;
}

/// The whole bar: its menus in display order.
struct MenuBar {
    std::vector<Submenu> menus;

    friend bool operator==(const MenuBar &, const MenuBar &) = default;
};

[[nodiscard]] MenuItem make_menu_item(const MenuItemSpec &row, const LabelSource &labels);
[[nodiscard]] MenuItem make_language_item(const LanguageItemSpec &row, const LabelSource &labels);

/// The six menus File, Edit, View, AI, Settings and Window, every label asked of `labels`.
[[nodiscard]] MenuBar build_menu(const LabelSource &labels);

} // namespace vellumax::menu
