/*
 * Connects the menu model to the shell. setup_menu and rebuild_menu build a MenuBar from the
 * built-in or the given labels and install it. forward_menu_event brings the main window forward,
 * then passes the chosen item's id to the page.
 */
#include "menu/menu.hpp"

namespace vellumax::menu {
namespace {

// Whatever the shell reports while installing is a shell failure.
Result<void> install(AppHandle &app, const MenuBar &bar) {
    auto installed = app.install_menu(bar);
    // Errors already of the Shell kind pass through unchanged; any other failure is rewrapped as a
    // ShellError with its message.
    if (!installed && !installed.error().is<AppError::Shell>()) {
        return fail(ShellError{installed.error().message()});
    }
    return installed;
}

} // namespace

Result<void> setup_menu(AppHandle &app) {
    return install(app, build_menu(default_menu_label));
}

Result<void> rebuild_menu(AppHandle &app, const MenuLabels &labels) {
    return install(app, build_menu([&labels](const std::string &key) {
                       return lookup_menu_label(labels, key);
                   }));
}

void forward_menu_event(AppHandle &app, const std::string &id) {
    auto *window = app.window("main");
    if (window == nullptr) {
        return;
    }
    window->show();
    window->focus();
    if (id == "show_window") {
        return;
    }
    // When events() yields nothing, the event is dropped without error.
    if (auto events = app.events()) {
        events->emit("menu-event", nlohmann::json(id));
    }
}

} // namespace vellumax::menu
