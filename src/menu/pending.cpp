// FIXME: placeholder body until the native menu lands.
#include "menu/menu.hpp"

namespace vellumax::menu {
Result<void> rebuild_menu(AppHandle&, const MenuLabels&) {
    return fail(AppError::command("rebuild_menu is not available yet"));
}
} // namespace vellumax::menu

namespace vellumax::menu {
Result<void> setup_menu(AppHandle&) { return {}; }
void forward_menu_event(AppHandle& app, const std::string& id) {
    if (auto* window = app.window("main")) {
        window->show();
        window->focus();
    }
    if (id != "show_window") {
        app.events()->emit("menu-event", nlohmann::json(id));
    }
}
} // namespace vellumax::menu
