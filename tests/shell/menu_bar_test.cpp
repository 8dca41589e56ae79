/*
 * Renders menu bars built from the menu model into a real GTK window and checks the result through
 * the JSON that `describe_menu_bar` gives, through key presses sent to the window's accelerator
 * group, and through clicks on menu items. The fixture starts GTK once per suite and skips every
 * test when there is no display. Each test gets a fresh window with its accelerator group
 * attached, and it records every chosen item id and every standard edit. `show` must run before
 * `press` can reach the bar's accelerators.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "shell/menu_bar.hpp"

namespace vellumax::shell {
namespace {

using nlohmann::json;

// The fixture owns one toplevel window and one accelerator group per test, and the two callback
// logs that the rendered items write into.
class MenuBarRender : public ::testing::Test {
protected:
    // Runs once for the whole suite; skipping here skips every test, so GTK is never used without
    // a display.
    static void SetUpTestSuite() {
        if (!gtk_init_check(nullptr, nullptr)) {
            GTEST_SKIP() << "no display (run under xvfb-run)";
        }
    }
    // This checks again for each test, since the suite-level skip does not stop `SetUp` from
    // running; the group is attached before rendering so that `render_menu_bar` has a live group
    // to add accelerators to.
    void SetUp() override {
        if (gdk_display_get_default() == nullptr) {
            GTEST_SKIP() << "no display";
        }
        group_ = gtk_accel_group_new();
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_add_accel_group(GTK_WINDOW(window_), group_);
    }
    // `window_` stays null when `SetUp` skipped; destroying the window drops its own hold on the
    // group, and the unref releases the reference from `gtk_accel_group_new`.
    void TearDown() override {
        if (window_ != nullptr) {
            gtk_widget_destroy(window_);
            g_object_unref(group_);
        }
    }

    /// Renders `bar` into the window and shows it.
    GtkWidget *show(const menu::MenuBar &bar) {
        // The first callback logs the id of each chosen program item, and the second logs each
        // standard edit, so the tests can tell the two kinds apart by the vector they land in.
        MenuActions actions{[this](const std::string &id) { chosen_.push_back(id); },
                            [this](StandardEdit edit) { standard_.push_back(edit); }};
        // A null result means the render failed, and nothing is added to the window then.
        GtkWidget *widget = render_menu_bar(bar, group_, actions);
        if (widget != nullptr) {
            gtk_container_add(GTK_CONTAINER(window_), widget);
            gtk_widget_show_all(window_);
            // Drains pending events so that the widgets are realized and shown before the test
            // inspects or activates them.
            while (gtk_events_pending()) {
                gtk_main_iteration();
            }
        }
        return widget;
    }

    // Asks every accelerator group attached to the window to handle the key and modifiers; this is
    // true only when some group had a matching accelerator.
    bool press(guint key, GdkModifierType mods) {
        return gtk_accel_groups_activate(G_OBJECT(window_), key, mods) != FALSE;
    }

    GtkAccelGroup *group_ = nullptr;
    GtkWidget *window_ = nullptr;
    std::vector<std::string> chosen_;
    std::vector<StandardEdit> standard_;
};

// Wraps the entries in a single "File" submenu.
menu::MenuBar one_menu(std::vector<menu::MenuEntry> entries) {
    return menu::MenuBar{{menu::Submenu{"File", std::move(entries)}}};
}

TEST_F(MenuBarRender, LabelsAreShownAsWrittenWithTheirAccelerators) {
    // Keys missing from the map fall back to the key itself, as `menu.item.openFile` shows below;
    // the markup, the ampersand and the empty label must come through as literal text.
    const menu::MenuLabels labels = {{"menu.file", "_Datei"},
                                     {"menu.item.newFile", "<b>Neu</b> & mehr"},
                                     {"menu.item.save", ""}};
    GtkWidget *bar = show(menu::build_menu(
        [&](const std::string &key) { return menu::lookup_menu_label(labels, key); }));
    ASSERT_NE(bar, nullptr);
    const auto file = json::parse(describe_menu_bar(bar)).at(0);
    EXPECT_EQ(file.at("label"), "_Datei");
    const auto &entries = file.at("entries");
    const struct {
        const char *name;
        std::size_t index;
        json expected;
    } cases[] = {
        {"markup stays text", 0, {{"label", "<b>Neu</b> & mehr"}, {"accel", "<Primary>n"}}},
        {"key as its own label", 1, {{"label", "menu.item.openFile"}, {"accel", "<Primary>o"}}},
        {"no accelerator", 2, {{"label", "menu.item.openFolder"}}},
        {"separator", 3, {{"separator", true}}},
        {"empty label", 4, {{"label", ""}, {"accel", "<Primary>s"}}},
        {"shift", 5, {{"label", "menu.item.saveAs"}, {"accel", "<Primary><Shift>s"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entries.at(c.index), c.expected);
    }
    // The whole bar describes six top-level menus.
    EXPECT_EQ(json::parse(describe_menu_bar(bar)).size(), 6u);
}

// Ctrl+N, Ctrl+Shift+S and Ctrl+Shift+L reach `chosen_` as their item ids. Ctrl+Z finds no
// accelerator and records nothing.
TEST_F(MenuBarRender, AcceleratorsAndClicksChooseItemsStandardItemsStayApart) {
    GtkWidget *bar = show(menu::build_menu(menu::default_menu_label));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(press(GDK_KEY_n, GDK_CONTROL_MASK));
    EXPECT_TRUE(press(GDK_KEY_s, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
    EXPECT_TRUE(press(GDK_KEY_l, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
    EXPECT_FALSE(press(GDK_KEY_z, GDK_CONTROL_MASK)) << "Undo has no accelerator of the program's";
    EXPECT_EQ(chosen_, (std::vector<std::string>{"new_file", "save_as", "select_all_occurrences"}));

    // Activate every entry of the Edit menu as a click would.
    GList *menus = gtk_container_get_children(GTK_CONTAINER(bar));
    // Edit is the bar's second child, at index 1.
    GtkWidget *edit = gtk_menu_item_get_submenu(GTK_MENU_ITEM(g_list_nth_data(menus, 1)));
    g_list_free(menus);
    GList *items = gtk_container_get_children(GTK_CONTAINER(edit));
    for (GList *link = items; link != nullptr; link = link->next) {
        gtk_menu_item_activate(GTK_MENU_ITEM(link->data));
    }
    g_list_free(items);
    // The standard edits go only to the second callback, in menu order. The remaining Edit items
    // append their ids to `chosen_`, after the three that the keys produced.
    EXPECT_EQ(standard_,
              (std::vector<StandardEdit>{StandardEdit::Undo, StandardEdit::Redo, StandardEdit::Cut,
                                         StandardEdit::Copy, StandardEdit::Paste}));
    EXPECT_EQ(chosen_, (std::vector<std::string>{"new_file", "save_as", "select_all_occurrences",
                                                 "find", "replace", "select_all_occurrences"}));
}

// A single accelerator that cannot be parsed fails the whole render, and Ctrl+N from the valid
// first item must not be left behind in the group.
TEST_F(MenuBarRender, UnknownAcceleratorCreatesNothing) {
    const auto bar = one_menu({menu::MenuEntry{menu::MenuItem{"new_file", "New", "CmdOrCtrl+N"}},
                               menu::MenuEntry{menu::MenuItem{"odd", "Odd", "Hyper+Space"}}});
    EXPECT_EQ(render_menu_bar(bar, group_, {}), nullptr);
    EXPECT_FALSE(press(GDK_KEY_n, GDK_CONTROL_MASK)) << "no accelerator was added";
}

// Destroying the rendered bar must take its accelerators out of the window's group, so Ctrl+N
// neither activates nor records an id.
TEST_F(MenuBarRender, ReplacedBarReleasesItsAccelerators) {
    GtkWidget *first = show(one_menu({menu::MenuEntry{menu::MenuItem{"a", "A", "CmdOrCtrl+N"}}}));
    ASSERT_NE(first, nullptr);
    gtk_widget_destroy(first);
    EXPECT_FALSE(press(GDK_KEY_n, GDK_CONTROL_MASK));
    EXPECT_TRUE(chosen_.empty());
}

} // namespace
} // namespace vellumax::shell
