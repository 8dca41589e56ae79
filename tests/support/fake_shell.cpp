// The fake application's menu install lives here because it needs the complete menu model.
#include "support/fake_shell.hpp"

#include "menu/menu_model.hpp"

namespace vellumax::testing {

Result<void> FakeApp::install_menu(const menu::MenuBar& bar) {
    if (install_failure) {
        return fail(ShellError{*install_failure});
    }
    ++menus_installed;
    installed = std::make_shared<const menu::MenuBar>(bar);
    return {};
}

} // namespace vellumax::testing
