/*
 * Tests the menu model by flattening the built MenuBar depth first into rows and comparing them
 * with a fixed table in display order. The same table checks the bar built three ways: with
 * built-in English labels, with every label shown as its key, and with only some labels given.
 * Other tests check that relabelling changes only text, never ids, accelerators, kinds or standard
 * kinds, and that each label key is asked for exactly once. Further tables fix the behaviour of
 * default_menu_label, lookup_menu_label and to_gtk_accelerator.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu/accelerator.hpp"
#include "menu/menu_model.hpp"

namespace vellumax::menu {
namespace {

// Mirrors the entry alternatives, with Menu standing for both bar menus and nested submenus.
enum class Kind { Menu, Item, Standard, Separator };

/// One entry of the bar, flattened: where it stands and what it shows.
struct Row {
    std::string menu; // the titles above the entry, joined by " > "; empty for a menu of the bar
    Kind kind;
    std::string id;
    std::string label;
    std::string accelerator;
    // Defaults to Undo so rows of other kinds compare equal on this field; only Standard rows set
    // it.
    StandardKind standard = StandardKind::Undo;

    // Defaulted equality compares all six fields, which lets EXPECT_EQ compare whole rows.
    bool operator==(const Row &) const = default;
};

// Walks in pre-order: a Menu row under `path` comes first, then the menu's entries under the
// deeper path, recursing into nested submenus. For example, the Theme row has menu "View", and its
// items have "View > Theme".
void flatten(const Submenu &menu, const std::string &path, std::vector<Row> &rows) {
    // For a bar menu the path is empty, so the inner path is just the title.
    const auto inner = path.empty() ? menu.title : path + " > " + menu.title;
    rows.push_back({path, Kind::Menu, "", menu.title, ""});
    for (const auto &entry : menu.entries) {
        if (const auto *item = std::get_if<MenuItem>(&entry.value)) {
            rows.push_back(
                {inner, Kind::Item, item->id, item->label, item->accelerator.value_or("<none>")});
        } else if (const auto *standard = std::get_if<StandardItem>(&entry.value)) {
            rows.push_back({inner, Kind::Standard, "", standard->label, "", standard->kind});
        } else if (std::holds_alternative<Separator>(entry.value)) {
            rows.push_back({inner, Kind::Separator, "", "", ""});
        } else {
            // Any entry not matched above is taken as a Submenu and walked with the deeper path.
            flatten(std::get<Submenu>(entry.value), inner, rows);
        }
    }
}

std::vector<Row> flatten(const MenuBar &bar) {
    std::vector<Row> rows;
    for (const auto &menu : bar.menus) {
        // Bar menus start with the empty path, so their rows have an empty menu field.
        flatten(menu, "", rows);
    }
    return rows;
}

/// The expected bar in display order: key and built-in label of every entry.
struct Expected {
    std::string menu;
    Kind kind;
    std::string id;
    // The label key asked of the label source; it is empty for separators.
    std::string key;
    std::string label;
    std::string accelerator; // "<none>" for an item without one
    StandardKind standard = StandardKind::Undo;
};

const std::vector<Expected> &expected_bar() {
    using enum Kind;
    // Built once on first call. It has 44 rows in the same pre-order that flatten yields, and 36
    // of them carry a key.
    static const std::vector<Expected> rows = {
        {"", Menu, "", "menu.file", "File", ""},
        {"File", Item, "new_file", "menu.item.newFile", "New File", "CmdOrCtrl+N"},
        {"File", Item, "open_file", "menu.item.openFile", "Open File...", "CmdOrCtrl+O"},
        {"File", Item, "open_folder", "menu.item.openFolder", "Open Folder...", "<none>"},
        {"File", Separator, "", "", "", ""},
        {"File", Item, "save", "menu.item.save", "Save", "CmdOrCtrl+S"},
        {"File", Item, "save_as", "menu.item.saveAs", "Save As\u2026", "CmdOrCtrl+Shift+S"},
        {"File", Separator, "", "", "", ""},
        {"File", Item, "close_tab", "menu.item.closeTab", "Close Tab", "CmdOrCtrl+W"},
        {"File", Separator, "", "", "", ""},
        {"File", Item, "quit_app", "menu.item.quit", "Quit Vellumax (Beta)", "CmdOrCtrl+Q"},
        {"", Menu, "", "menu.edit", "Edit", ""},
        {"Edit", Standard, "", "menu.item.undo", "Undo", "", StandardKind::Undo},
        {"Edit", Standard, "", "menu.item.redo", "Redo", "", StandardKind::Redo},
        {"Edit", Separator, "", "", "", ""},
        {"Edit", Standard, "", "menu.item.cut", "Cut", "", StandardKind::Cut},
        {"Edit", Standard, "", "menu.item.copy", "Copy", "", StandardKind::Copy},
        {"Edit", Standard, "", "menu.item.paste", "Paste", "", StandardKind::Paste},
        {"Edit", Separator, "", "", "", ""},
        {"Edit", Item, "find", "menu.item.find", "Find", "CmdOrCtrl+F"},
        {"Edit", Item, "replace", "menu.item.replace", "Replace", "CmdOrCtrl+H"},
        {"Edit", Separator, "", "", "", ""},
        {"Edit", Item, "select_all_occurrences", "menu.item.selectAllOccurrences",
         "Select All Occurrences", "CmdOrCtrl+Shift+L"},
        {"", Menu, "", "menu.view", "View", ""},
        {"View", Menu, "", "menu.theme", "Theme", ""},
        {"View > Theme", Item, "theme_dark", "menu.item.theme.dark", "Dark", "<none>"},
        {"View > Theme", Item, "theme_light", "menu.item.theme.light", "Light", "<none>"},
        {"View > Theme", Separator, "", "", "", ""},
        {"View > Theme", Item, "theme_load_custom", "menu.item.theme.loadCustom", "Load Custom",
         "<none>"},
        {"", Menu, "", "menu.ai", "AI", ""},
        {"AI", Item, "ai_settings", "menu.ai.reasoning", "Reasoning Settings", "<none>"},
        {"AI", Item, "ai_manage_templates", "menu.ai.manageTemplates", "Manage Templates",
         "<none>"},
        {"", Menu, "", "menu.settings", "Settings", ""},
        {"Settings", Menu, "", "menu.language", "Language", ""},
        {"Settings > Language", Item, "language_en", "menu.item.lang.en", "English", "<none>"},
        {"Settings > Language", Item, "language_uk", "menu.item.lang.uk", "Українська", "<none>"},
        {"Settings > Language", Item, "language_es", "menu.item.lang.es", "Español", "<none>"},
        {"Settings > Language", Item, "language_fr", "menu.item.lang.fr", "Français", "<none>"},
        {"Settings > Language", Item, "language_ja", "menu.item.lang.ja", "日本語", "<none>"},
        {"Settings > Language", Item, "language_de", "menu.item.lang.de", "Deutsch", "<none>"},
        {"Settings", Separator, "", "", "", ""},
        {"Settings", Item, "reset_settings", "menu.item.resetSettings", "Reset All Settings",
         "<none>"},
        {"", Menu, "", "menu.window", "Window", ""},
        {"Window", Item, "show_window", "menu.item.window.show", "Show Window", "<none>"},
    };
    return rows;
}

/// The menu path of an expected row written with label keys instead of English titles.
std::string path_in_keys(const std::string &english) {
    // Only whole paths match exactly, so the order of this list does not matter.
    static const std::vector<std::pair<std::string, std::string>> titles = {
        {"Settings > Language", "menu.settings > menu.language"},
        {"View > Theme", "menu.view > menu.theme"},
        {"File", "menu.file"},
        {"Edit", "menu.edit"},
        {"View", "menu.view"},
        {"AI", "menu.ai"},
        {"Settings", "menu.settings"},
        {"Window", "menu.window"},
    };
    for (const auto &[from, to] : titles) {
        if (english == from) {
            return to;
        }
    }
    // Anything unlisted, including the empty path of a bar menu, comes back unchanged.
    return english;
}

LabelSource from_map(const MenuLabels &labels) {
    // Captures the map by value, so the source stays valid after the caller's map is gone.
    return [labels](const std::string &key) { return lookup_menu_label(labels, key); };
}

// When labels are keys, the menu titles in the path are keys too, so the expected path is
// rewritten; "View > Theme" becomes "menu.view > menu.theme".
void expect_bar(const MenuBar &bar, bool labels_are_keys) {
    const auto rows = flatten(bar);
    const auto &expected = expected_bar();
    // Asserted first so the indexed loop below stays in range.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto &want = expected[i];
        // Separators have no key, so the trace names them as separators.
        SCOPED_TRACE(want.menu + " / " + (want.key.empty() ? "separator" : want.key));
        const Row expected_row{labels_are_keys ? path_in_keys(want.menu) : want.menu,
                               want.kind,
                               want.id,
                               labels_are_keys ? want.key : want.label,
                               want.accelerator,
                               want.standard};
        EXPECT_EQ(rows[i], expected_row) << "row " << i << ": got label \"" << rows[i].label
                                         << "\", id \"" << rows[i].id << "\"";
    }
}

TEST(MenuBuilder, BuiltInBarMatchesTheDisplayOrder) {
    expect_bar(build_menu(default_menu_label), false);
}

TEST(MenuBuilder, EmptyLabelsShowEveryKey) {
    // An empty map shows every label as its key, because lookup has no English fallback.
    expect_bar(build_menu(from_map({})), true);
}

// A given text wins even when empty, as for loadCustom. Keys not given show as keys, and keys that
// label no entry are never used.
TEST(MenuBuilder, SomeLabelsGivenShowTheRestAsKeysNotEnglish) {
    const MenuLabels labels = {{"menu.file", "Datei"},
                               {"menu.item.save", "Speichern"},
                               {"menu.item.undo", "Rückgängig"},
                               {"menu.item.lang.de", "Deutsch"},
                               {"menu.item.theme.loadCustom", ""},
                               {"menu.item.ai", "KI"},
                               {"not.a.menu.key", "x"}};
    const auto rows = flatten(build_menu(from_map(labels)));
    const auto &expected = expected_bar();
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].key);
        const auto given = labels.find(expected[i].key);
        // Separators have the empty key, which is not in the map, so both sides are empty strings.
        EXPECT_EQ(rows[i].label, given != labels.end() ? given->second : expected[i].key);
    }
    for (const auto &row : rows) {
        // No entry uses menu.item.ai, so its text must appear nowhere.
        EXPECT_NE(row.label, "KI") << "menu.item.ai labels no entry";
    }
}

TEST(MenuBuilder, RebuildKeepsIdentifiersAndAccelerators) {
    MenuLabels german;
    for (const auto &row : expected_bar()) {
        if (!row.key.empty()) {
            // Every key gets the prefixed text "de:<key>".
            german[row.key] = "de:" + row.key;
        }
    }
    auto english = flatten(build_menu(default_menu_label));
    auto relabelled = flatten(build_menu(from_map(german)));
    ASSERT_EQ(english.size(), relabelled.size());
    for (std::size_t i = 0; i < english.size(); ++i) {
        SCOPED_TRACE(english[i].label);
        EXPECT_EQ(relabelled[i].kind, english[i].kind);
        EXPECT_EQ(relabelled[i].id, english[i].id);
        EXPECT_EQ(relabelled[i].accelerator, english[i].accelerator);
        EXPECT_EQ(relabelled[i].standard, english[i].standard);
        if (english[i].kind != Kind::Separator) {
            // rfind from position 0 is a starts-with test for the prefix.
            EXPECT_EQ(relabelled[i].label.rfind("de:", 0), 0u);
        }
    }
}

// Records each key requested. Comparing the sorted lists ignores the order of requests, but a
// repeated or extra request would still make the lists differ.
TEST(MenuBuilder, AsksTheSourceForEveryLabelOnce) {
    std::vector<std::string> asked;
    (void)build_menu([&asked](const std::string &key) {
        asked.push_back(key);
        return key;
    });
    std::vector<std::string> keys;
    for (const auto &row : expected_bar()) {
        if (!row.key.empty()) {
            keys.push_back(row.key);
        }
    }
    std::sort(asked.begin(), asked.end());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(asked, keys);
}

struct LabelCase {
    const char *name;
    std::string key;
    std::string expected;
};

// Built-in labels match keys exactly. Any other string comes back unchanged: other case, blanks,
// prefixes, ids and the empty key. menu.item.ai has a label even though no entry uses it.
TEST(MenuLabels, DefaultLabelsOfKnownAndUnknownKeys) {
    const LabelCase cases[] = {
        {"menu title", "menu.file", "File"},
        {"quit", "menu.item.quit", "Quit Vellumax (Beta)"},
        {"key without an entry", "menu.item.ai", "AI"},
        {"ai title", "menu.ai", "AI"},
        {"load custom has no ellipsis", "menu.item.theme.loadCustom", "Load Custom"},
        {"open file ends in full stops", "menu.item.openFile", "Open File..."},
        {"open folder ends in full stops", "menu.item.openFolder", "Open Folder..."},
        {"save as ends in U+2026", "menu.item.saveAs", "Save As\xE2\x80\xA6"},
        {"fixed list entry", "menu.item.window.show", "Show Window"},
        {"own name of a language", "menu.item.lang.ja", "日本語"},
        {"other case", "menu.File", "menu.File"},
        {"all upper case", "MENU.ITEM.SAVE", "MENU.ITEM.SAVE"},
        {"trailing blank", "menu.file ", "menu.file "},
        {"leading blank", " menu.file", " menu.file"},
        {"prefix of a key", "menu.item.selectAll", "menu.item.selectAll"},
        {"key with an extra character", "menu.item.saveAss", "menu.item.saveAss"},
        {"empty key", "", ""},
        {"id instead of key", "save_as", "save_as"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(default_menu_label(c.key), c.expected);
    }
}

// Each of the 37 keys must have a label that is non-empty and differs from the key, which is what
// an unknown key would give. menu.item.ai is the only one of them that no bar entry uses.
TEST(MenuLabels, BuiltInLabelsCoverExactlyTheThirtySevenKeys) {
    const char *keys[] = {"menu.file",
                          "menu.edit",
                          "menu.view",
                          "menu.window",
                          "menu.settings",
                          "menu.language",
                          "menu.theme",
                          "menu.item.newFile",
                          "menu.item.openFile",
                          "menu.item.openFolder",
                          "menu.item.save",
                          "menu.item.saveAs",
                          "menu.item.closeTab",
                          "menu.item.quit",
                          "menu.item.undo",
                          "menu.item.redo",
                          "menu.item.cut",
                          "menu.item.copy",
                          "menu.item.paste",
                          "menu.item.find",
                          "menu.item.replace",
                          "menu.item.selectAllOccurrences",
                          "menu.item.theme.dark",
                          "menu.item.theme.light",
                          "menu.item.theme.loadCustom",
                          "menu.item.window.show",
                          "menu.item.lang.en",
                          "menu.item.lang.uk",
                          "menu.item.lang.es",
                          "menu.item.lang.fr",
                          "menu.item.lang.ja",
                          "menu.item.lang.de",
                          "menu.item.resetSettings",
                          "menu.ai",
                          "menu.ai.reasoning",
                          "menu.ai.manageTemplates",
                          "menu.item.ai"};
    for (const char *key : keys) {
        SCOPED_TRACE(key);
        const auto label = default_menu_label(key);
        EXPECT_FALSE(label.empty());
        EXPECT_NE(label, key);
    }
}

// A given text wins even when empty. Otherwise the key comes back, never the English label.
TEST(MenuLabels, LookupHasNoFallBackToTheBuiltInLabels) {
    const MenuLabels german = {{"menu.file", "Datei"}, {"menu.edit", ""}};
    const struct {
        const char *name;
        MenuLabels labels;
        std::string key;
        std::string expected;
    } cases[] = {
        {"given text", german, "menu.file", "Datei"},
        {"given empty text", german, "menu.edit", ""},
        {"known key not given", german, "menu.item.save", "menu.item.save"},
        {"other case is not the key", german, "menu.File", "menu.File"},
        {"trailing blank is not the key", german, "menu.file ", "menu.file "},
        {"empty map", {}, "menu.file", "menu.file"},
        {"empty map, empty key", {}, "", ""},
        {"empty key not given", german, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lookup_menu_label(c.labels, c.key), c.expected);
    }
}

// CmdOrCtrl and Ctrl both become <Control>, emitted once even if repeated, and a letter key is
// lower-cased. Function keys and digits are kept. Empty input, a missing key, two keys, an unknown
// modifier, markup and F99 give nullopt.
TEST(MenuAccelerator, RewritesTheTableNotationForGtk) {
    const struct {
        const char *name;
        std::string input;
        std::optional<std::string> expected;
    } cases[] = {
        {"control and letter", "CmdOrCtrl+N", "<Control>n"},
        {"control shift", "CmdOrCtrl+Shift+S", "<Control><Shift>s"},
        {"lower-case letter", "CmdOrCtrl+q", "<Control>q"},
        {"other control names", "Ctrl+Alt+X", "<Control><Alt>x"},
        {"repeated modifier once", "Ctrl+CmdOrCtrl+W", "<Control>w"},
        {"function key", "Shift+F10", "<Shift>F10"},
        {"digit", "CmdOrCtrl+1", "<Control>1"},
        {"key alone", "F5", "F5"},
        {"empty", "", std::nullopt},
        {"no key", "CmdOrCtrl+", std::nullopt},
        {"two keys", "CmdOrCtrl+N+S", std::nullopt},
        {"unknown modifier", "Hyper+N", std::nullopt},
        {"markup in the key", "CmdOrCtrl+<b>", std::nullopt},
        {"not a function key", "CmdOrCtrl+F99", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_gtk_accelerator(c.input), c.expected);
    }
}

TEST(MenuAccelerator, EveryTableAcceleratorIsUnderstood) {
    // Builds the bar with English labels and flattens each bar menu on its own.
    for (const auto &row : build_menu(default_menu_label).menus) {
        std::vector<Row> rows;
        flatten(row, "", rows);
        for (const auto &r : rows) {
            if (r.kind == Kind::Item && r.accelerator != "<none>") {
                SCOPED_TRACE(r.id);
                EXPECT_TRUE(to_gtk_accelerator(r.accelerator).has_value());
            }
        }
    }
}

} // namespace
} // namespace vellumax::menu
