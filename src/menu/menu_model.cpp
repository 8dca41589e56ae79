/*
 * Builds the menu bar as plain values and supplies its two label sources. default_menu_label
 * searches the three item tables, then fixed_labels, and falls back to the key. lookup_menu_label
 * reads the caller's map, with the same fall-back. build_menu asks its LabelSource for every
 * label, submenu titles included, and assembles File, Edit, View, AI, Settings and Window in that
 * order. Table rows are picked by index, so each table's order fixes where its items appear.
 */
#include "menu/menu_model.hpp"

#include <utility>

namespace vellumax::menu {
namespace {

struct FixedLabel {
    std::string_view key;
    std::string_view label;
};

// The keys that label no row of the three item tables.
constexpr std::array<FixedLabel, 24> fixed_labels = {{
    {"menu.file", "File"},
    {"menu.edit", "Edit"},
    {"menu.view", "View"},
    {"menu.window", "Window"},
    {"menu.settings", "Settings"},
    {"menu.language", "Language"},
    {"menu.theme", "Theme"},
    {"menu.item.undo", "Undo"},
    {"menu.item.redo", "Redo"},
    {"menu.item.cut", "Cut"},
    {"menu.item.copy", "Copy"},
    {"menu.item.paste", "Paste"},
    {"menu.item.window.show", "Show Window"},
    {"menu.item.lang.en", "English"},
    {"menu.item.lang.uk", "Українська"},
    {"menu.item.lang.es", "Español"},
    {"menu.item.lang.fr", "Français"},
    {"menu.item.lang.ja", "日本語"},
    {"menu.item.lang.de", "Deutsch"},
    {"menu.item.resetSettings", "Reset All Settings"},
    {"menu.ai", "AI"},
    {"menu.ai.reasoning", "Reasoning Settings"},
    {"menu.ai.manageTemplates", "Manage Templates"},
    {"menu.item.ai", "AI"},
}};

// Linear search that returns a pointer into the constant table, or nullptr when no row has that
// label key; the first match wins.
template <std::size_t N>
const MenuItemSpec *find_row(const std::array<MenuItemSpec, N> &table, std::string_view key) {
    for (const auto &row : table) {
        if (row.label_key == key) {
            return &row;
        }
    }
    return nullptr;
}

MenuEntry separator() {
    return MenuEntry{Separator{}};
}

// A standard item carries only its kind and label; the shell supplies its action.
MenuEntry standard(StandardKind kind, const char *key, const LabelSource &labels) {
    return MenuEntry{StandardItem{kind, labels(key)}};
}

// Items made here come from no table row and have no accelerator; id is what the menu-event hook
// receives.
MenuEntry item(std::string id, const char *key, const LabelSource &labels) {
    return MenuEntry{MenuItem{std::move(id), labels(key), std::nullopt}};
}

MenuEntry entry(MenuItem value) {
    return MenuEntry{std::move(value)};
}

Submenu submenu(const char *title_key, std::vector<MenuEntry> entries, const LabelSource &labels) {
    return Submenu{labels(title_key), std::move(entries)};
}

} // namespace

std::string default_menu_label(const std::string &key) {
    // The three item tables are searched before fixed_labels, so a key found in a table takes that
    // row's default label.
    for (const auto *row : {find_row(file_menu_items, key), find_row(edit_menu_items, key),
                            find_row(theme_menu_items, key)}) {
        if (row != nullptr) {
            return std::string(row->default_label);
        }
    }
    for (const auto &fixed : fixed_labels) {
        if (fixed.key == key) {
            return std::string(fixed.label);
        }
    }
    // An unknown key becomes its own label: "menu.item.foo" is shown as "menu.item.foo".
    return key;
}

std::string lookup_menu_label(const MenuLabels &labels, const std::string &key) {
    const auto found = labels.find(key);
    // A key missing from the map shows as the raw key, not the English default, so a partial map
    // leaves raw keys in its gaps.
    return found == labels.end() ? key : found->second;
}

MenuItem make_menu_item(const MenuItemSpec &row, const LabelSource &labels) {
    std::optional<std::string> accelerator;
    // An empty table accelerator becomes absent, so "" never reaches the shell as a shortcut. A
    // non-empty one stays in the table's notation.
    if (!row.accelerator.empty()) {
        accelerator = std::string(row.accelerator);
    }
    return MenuItem{std::string(row.id), labels(std::string(row.label_key)),
                    std::move(accelerator)};
}

MenuItem make_language_item(const LanguageItemSpec &row, const LabelSource &labels) {
    return MenuItem{std::string(row.id), labels(std::string(row.label_key)), std::nullopt};
}

MenuBar build_menu(const LabelSource &labels) {
    // File menu: new, open file and open folder; save and save as; close tab; quit, with
    // separators between the groups. Indices 0 to 6 match the seven rows of file_menu_items.
    const auto &f = file_menu_items;
    auto file = submenu("menu.file",
                        {entry(make_menu_item(f[0], labels)), entry(make_menu_item(f[1], labels)),
                         entry(make_menu_item(f[2], labels)), separator(),
                         entry(make_menu_item(f[3], labels)), entry(make_menu_item(f[4], labels)),
                         separator(), entry(make_menu_item(f[5], labels)), separator(),
                         entry(make_menu_item(f[6], labels))},
                        labels);

    const auto &e = edit_menu_items;
    // Edit menu: the shell's own undo, redo and clipboard items, then find and replace from the
    // table, then select all occurrences after a separator.
    auto edit = submenu("menu.edit",
                        {standard(StandardKind::Undo, "menu.item.undo", labels),
                         standard(StandardKind::Redo, "menu.item.redo", labels), separator(),
                         standard(StandardKind::Cut, "menu.item.cut", labels),
                         standard(StandardKind::Copy, "menu.item.copy", labels),
                         standard(StandardKind::Paste, "menu.item.paste", labels), separator(),
                         entry(make_menu_item(e[0], labels)), entry(make_menu_item(e[1], labels)),
                         separator(), entry(make_menu_item(e[2], labels))},
                        labels);

    const auto &t = theme_menu_items;
    auto theme = submenu("menu.theme",
                         {entry(make_menu_item(t[0], labels)), entry(make_menu_item(t[1], labels)),
                          separator(), entry(make_menu_item(t[2], labels))},
                         labels);
    // View holds only the Theme submenu.
    auto view = submenu("menu.view", {MenuEntry{std::move(theme)}}, labels);

    std::vector<MenuEntry> languages;
    languages.reserve(language_menu_items.size());
    // Language items follow table order. Their default labels come from fixed_labels, since
    // language rows carry no label of their own.
    for (const auto &row : language_menu_items) {
        languages.push_back(entry(make_language_item(row, labels)));
    }
    auto language = submenu("menu.language", std::move(languages), labels);
    // Settings: the language submenu, a separator, then the reset item.
    auto settings = submenu("menu.settings",
                            {MenuEntry{std::move(language)}, separator(),
                             item("reset_settings", "menu.item.resetSettings", labels)},
                            labels);

    auto window =
        submenu("menu.window", {item("show_window", "menu.item.window.show", labels)}, labels);

    auto ai = submenu("menu.ai",
                      {item("ai_settings", "menu.ai.reasoning", labels),
                       item("ai_manage_templates", "menu.ai.manageTemplates", labels)},
                      labels);

    // The push order here is the display order of the bar.
    MenuBar bar;
    bar.menus.push_back(std::move(file));
    bar.menus.push_back(std::move(edit));
    bar.menus.push_back(std::move(view));
    bar.menus.push_back(std::move(ai));
    bar.menus.push_back(std::move(settings));
    bar.menus.push_back(std::move(window));
    return bar;
}

} // namespace vellumax::menu
