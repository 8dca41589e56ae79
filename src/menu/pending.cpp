// FIXME: placeholder body until the native menu lands.
#include "menu/menu.hpp"

namespace vellumax::menu {
Result<void> rebuild_menu(AppHandle&, const MenuLabels&) {
    return fail(AppError::command("rebuild_menu is not available yet"));
}
} // namespace vellumax::menu
