/*
 * Builds GTK menu widgets from the menu model and reads their labels and accelerators back as
 * JSON. render_menu_bar checks every accelerator of the tree first, so a failure creates nothing.
 * It then renders each submenu recursively through render_entry and render_submenu. Each item that
 * can be chosen owns a heap Choice; all of a bar's Choices share one copy of the actions.
 * describe_menu and describe_item walk the finished widgets, and dump_when_mapped writes that
 * description to a file at each map while the test variable is set.
 */
#include "shell/menu_bar.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "menu/accelerator.hpp"

namespace vellumax::shell {
namespace {

struct Accelerator {
    guint key = 0;
    GdkModifierType mods = static_cast<GdkModifierType>(0);
};

// Works in two steps: menu::to_gtk_accelerator converts the model's text, then GTK parses the
// result. Either step failing, or GTK leaving the key at 0, gives none.
std::optional<Accelerator> parse_accelerator(const std::string &text) {
    const auto gtk_text = menu::to_gtk_accelerator(text);
    if (!gtk_text) {
        return std::nullopt;
    }
    Accelerator accel;
    gtk_accelerator_parse(gtk_text->c_str(), &accel.key, &accel.mods);
    if (accel.key == 0) {
        return std::nullopt;
    }
    return accel;
}

// Descends into every submenu, so one bad accelerator anywhere in the tree refuses the whole bar.
bool accelerators_valid(const std::vector<menu::MenuEntry> &entries) {
    for (const auto &entry : entries) {
        if (const auto *item = std::get_if<menu::MenuItem>(&entry.value)) {
            if (item->accelerator && !parse_accelerator(*item->accelerator)) {
                return false;
            }
        } else if (const auto *sub = std::get_if<menu::Submenu>(&entry.value)) {
            if (!accelerators_valid(sub->entries)) {
                return false;
            }
        }
    }
    return true;
}

// Paste leaves the switch and reaches the final return, which also answers any value outside the
// listed kinds.
StandardEdit standard_edit(menu::StandardKind kind) {
    switch (kind) {
    case menu::StandardKind::Undo:
        return StandardEdit::Undo;
    case menu::StandardKind::Redo:
        return StandardEdit::Redo;
    case menu::StandardKind::Cut:
        return StandardEdit::Cut;
    case menu::StandardKind::Copy:
        return StandardEdit::Copy;
    case menu::StandardKind::Paste:
        break;
    }
    return StandardEdit::Paste;
}

/// What one activated entry needs; owned by its signal connection.
struct Choice {
    // A single copy of the caller's actions is shared by every item of a bar, so it lives as long
    // as the last connected item.
    std::shared_ptr<const MenuActions> actions;
    std::string id;
    // Set only for standard edit items. In that case id is empty and on_activate calls
    // standard_chosen instead of item_chosen.
    std::optional<StandardEdit> standard;
};

// An unset callback is skipped, so a caller may leave either action empty.
void on_activate(GtkMenuItem *, gpointer data) {
    const auto *choice = static_cast<const Choice *>(data);
    if (choice->standard) {
        if (choice->actions->standard_chosen) {
            choice->actions->standard_chosen(*choice->standard);
        }
    } else if (choice->actions->item_chosen) {
        choice->actions->item_chosen(choice->id);
    }
}

void connect_choice(GtkWidget *widget, Choice choice) {
    // The destroy notify deletes the heap copy when the handler is disconnected or the widget is
    // finalized, which ties each Choice's lifetime to its widget.
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(on_activate), new Choice(std::move(choice)),
        [](gpointer data, GClosure *) { delete static_cast<Choice *>(data); },
        static_cast<GConnectFlags>(0));
}

// A label that GTK shows exactly as written: no mnemonic underline, no markup.
GtkWidget *plain_item(const std::string &label) {
    GtkWidget *widget = gtk_menu_item_new_with_label(label.c_str());
    // Without this, an underscore in the label would be taken as a mnemonic and hidden.
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(widget), FALSE);
    if (GtkWidget *child = gtk_bin_get_child(GTK_BIN(widget)); GTK_IS_LABEL(child)) {
        gtk_label_set_use_markup(GTK_LABEL(child), FALSE);
    }
    return widget;
}

GtkWidget *render_submenu(const menu::Submenu &submenu, GtkAccelGroup *accel_group,
                          const std::shared_ptr<const MenuActions> &actions);

GtkWidget *render_entry(const menu::MenuEntry &entry, GtkAccelGroup *accel_group,
                        const std::shared_ptr<const MenuActions> &actions) {
    if (const auto *item = std::get_if<menu::MenuItem>(&entry.value)) {
        GtkWidget *widget = plain_item(item->label);
        if (item->accelerator) {
            // This parse succeeds here because render_menu_bar ran accelerators_valid over the
            // same tree before making any widget.
            const auto accel = parse_accelerator(*item->accelerator);
            gtk_widget_add_accelerator(widget, "activate", accel_group, accel->key, accel->mods,
                                       GTK_ACCEL_VISIBLE);
        }
        connect_choice(widget, Choice{actions, item->id, std::nullopt});
        return widget;
    }
    if (const auto *standard = std::get_if<menu::StandardItem>(&entry.value)) {
        GtkWidget *widget = plain_item(standard->label);
        connect_choice(widget, Choice{actions, {}, standard_edit(standard->kind)});
        return widget;
    }
    if (std::holds_alternative<menu::Separator>(entry.value)) {
        return gtk_separator_menu_item_new();
    }
    return render_submenu(std::get<menu::Submenu>(entry.value), accel_group, actions);
}

GtkWidget *render_submenu(const menu::Submenu &submenu, GtkAccelGroup *accel_group,
                          const std::shared_ptr<const MenuActions> &actions) {
    GtkWidget *title = plain_item(submenu.title);
    GtkWidget *menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accel_group);
    for (const auto &entry : submenu.entries) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), render_entry(entry, accel_group, actions));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), menu);
    return title;
}

nlohmann::json describe_menu(GtkWidget *menu);

nlohmann::json describe_item(GtkWidget *widget) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
        return {{"separator", true}};
    }
    nlohmann::json out = nlohmann::json::object();
    // The text the label widget shows, after any markup or mnemonic would have been taken out.
    const char *label = nullptr;
    if (GtkWidget *child = gtk_bin_get_child(GTK_BIN(widget)); GTK_IS_LABEL(child)) {
        label = gtk_label_get_text(GTK_LABEL(child));
    }
    out["label"] = label != nullptr ? label : "";
    // The list is new and is freed below. Only closures that belong to an accelerator group are
    // examined, and the key bound to each is found by searching that group for the exact closure.
    GList *closures = gtk_widget_list_accel_closures(widget);
    for (GList *link = closures; link != nullptr; link = link->next) {
        auto *closure = static_cast<GClosure *>(link->data);
        GtkAccelGroup *group = gtk_accel_group_from_accel_closure(closure);
        if (group == nullptr) {
            continue;
        }
        const GtkAccelKey *key = gtk_accel_group_find(
            group,
            [](GtkAccelKey *, GClosure *found, gpointer wanted) -> gboolean {
                return found == wanted;
            },
            closure);
        // Only visible accelerators are reported. If a widget has several, the last one found
        // overwrites "accel".
        if (key != nullptr && (key->accel_flags & GTK_ACCEL_VISIBLE) != 0) {
            gchar *name = gtk_accelerator_name(key->accel_key, key->accel_mods);
            out["accel"] = name;
            g_free(name);
        }
    }
    g_list_free(closures);
    if (GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) {
        out["entries"] = describe_menu(sub);
    }
    return out;
}

nlohmann::json describe_menu(GtkWidget *menu) {
    nlohmann::json entries = nlohmann::json::array();
    // The children come in a new list, which is freed after the walk; the widgets themselves are
    // not freed with it.
    GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *link = children; link != nullptr; link = link->next) {
        entries.push_back(describe_item(GTK_WIDGET(link->data)));
    }
    g_list_free(children);
    return entries;
}

void dump_when_mapped(GtkWidget *bar) {
    // The variable is read when the bar is made, so a bar made without it never writes. It is read
    // again at each map, so unsetting it stops further writes.
    const char *path = std::getenv("VELLUMAX_TEST_MENU_DUMP");
    if (path == nullptr || *path == '\0') {
        return;
    }
    g_signal_connect(bar, "map", G_CALLBACK(+[](GtkWidget *widget, gpointer) {
                         const char *target = std::getenv("VELLUMAX_TEST_MENU_DUMP");
                         if (target == nullptr) {
                             return;
                         }
                         // Written whole and renamed, so a reader never sees half a file.
                         const std::string temporary = std::string(target) + ".tmp";
                         // The counter is shared by every bar and counted per map. The first map
                         // writes generation 1, and a bar mapped again writes 2, so a test can
                         // tell a new mapping from an old file.
                         static int generation = 0;
                         {
                             // The inner scope closes the stream, which flushes it before the
                             // rename.
                             std::ofstream out(temporary, std::ios::trunc);
                             out << "{\"generation\":" << ++generation
                                 << ",\"menus\":" << describe_menu_bar(widget) << "}\n";
                         }
                         std::rename(temporary.c_str(), target);
                     }),
                     nullptr);
}

} // namespace

// Validation comes before any widget or the shared actions are made, so a null return leaves
// accel_group untouched.
GtkWidget *render_menu_bar(const menu::MenuBar &bar, GtkAccelGroup *accel_group,
                           const MenuActions &actions) {
    for (const auto &submenu : bar.menus) {
        if (!accelerators_valid(submenu.entries)) {
            return nullptr;
        }
    }
    auto shared_actions = std::make_shared<const MenuActions>(actions);
    GtkWidget *widget = gtk_menu_bar_new();
    for (const auto &submenu : bar.menus) {
        gtk_menu_shell_append(GTK_MENU_SHELL(widget),
                              render_submenu(submenu, accel_group, shared_actions));
    }
    gtk_widget_show_all(widget);
    dump_when_mapped(widget);
    return widget;
}

std::string describe_menu_bar(GtkWidget *bar) {
    // The replace handler turns label bytes that are not valid UTF-8 into U+FFFD instead of
    // throwing.
    return describe_menu(bar).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace vellumax::shell
