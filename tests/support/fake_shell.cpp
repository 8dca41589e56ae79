// The fake application's menu install lives here because it needs the complete menu model.
#include "support/fake_shell.hpp"

#if __has_include("menu/menu_model.hpp")
#include "menu/menu_model.hpp"
#define VELLUMAX_HAS_MENU_MODEL 1
#endif

namespace vellumax::testing {

Result<void> FakeApp::install_menu(const menu::MenuBar& bar) {
    if (install_failure) {
        return fail(ShellError{*install_failure});
    }
    ++menus_installed;
#ifdef VELLUMAX_HAS_MENU_MODEL
    installed = std::make_shared<const menu::MenuBar>(bar);
#else
    (void)bar;
#endif
    return {};
}

} // namespace vellumax::testing
