#pragma once

// The desktop shell: one GTK window holding a WebKitGTK web view that shows the embedded page,
// the invoke bridge between the page and the command handler, events to the page, the
// application's hooks and its plug-ins ("plugin:<name>|<command>" calls of the page).

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_state/app_state.hpp"
#include "context/app_context.hpp"
#include "main/app_error.hpp"
#include "main/shell_interfaces.hpp"

typedef struct _GtkWindow GtkWindow;

namespace vellumax::shell {

/// The page's origin: the page's own custom scheme on one fixed host.
inline constexpr std::string_view page_scheme = "vellumax";
inline constexpr std::string_view page_origin = "vellumax://localhost";

/// An event of one of the application's windows, as the window-event hook sees it.
struct WindowEvent {
    enum class Kind { CloseRequested };
    std::string label;
    Kind kind = Kind::CloseRequested;
    /// For a close request: the window stays open.
    void prevent_close() { close_prevented = true; }
    bool close_prevented = false;
};

using WindowEventHook = std::function<void(AppHandle &, WindowEvent &)>;
using SetupHook = std::function<Result<void>(AppHandle &)>;
using MenuEventHook = std::function<void(AppHandle &, const std::string &)>;
using CommandHandler = std::function<bool(CommandRequest)>;

/// What the shell gives a plug-in for one call; valid during the call only.
struct PluginHost {
    GtkWindow *window = nullptr; // the calling page's window (parent of dialogs)
    std::string_view product_name;
};

/// A facility of the shell that the page calls as "plugin:<name>|<command>".
class Plugin {
public:
    virtual ~Plugin() = default;
    [[nodiscard]] virtual std::string_view name() const = 0;
    /// Handles one call on the main loop and answers `reply` (now or later). Returns false, with
    /// `reply` unanswered, for a command the plug-in does not have.
    virtual bool handle(std::string_view command, const nlohmann::json &args,
                        std::shared_ptr<ReplyHandle> reply, PluginHost &host) = 0;
};

/// Test-only ways to make the shell fail where it otherwise cannot.
enum class InjectedFailure { None, Build, Window };

struct ShellOptions {
    /// Allows WebDriver to control the web view (the command-line switch --automation).
    bool automation = false;
    /// A close request is raised on SIGUSR2 (for tests: no window manager under Xvfb).
    bool close_on_sigusr2 = false;
    InjectedFailure injected_failure = InjectedFailure::None;
};

/// A built shell: runs the GTK main loop on the calling thread until the application exits.
class Shell {
public:
    virtual ~Shell() = default;
    /// Creates the window "main" when the loop is ready, runs the set-up hook, then serves the
    /// page until an exit is requested. Ends the process: with the requested exit code, or with
    /// 101 and a message on standard error when the window or the set-up hook fails.
    [[noreturn]] virtual void run() = 0;
};

/// Assembles the shell: managed state, plug-ins, hooks and the command handler.
class Builder {
public:
    Builder &manage(AppState state);
    Builder &plugin(std::unique_ptr<Plugin> plugin);
    Builder &on_window_event(WindowEventHook hook);
    Builder &setup(SetupHook hook);
    Builder &on_menu_event(MenuEventHook hook);
    Builder &invoke_handler(CommandHandler handler);
    Builder &options(ShellOptions options);

    /// Opens the display and prepares the web context from `context`. The error is the shell's
    /// own text.
    [[nodiscard]] tl::expected<std::unique_ptr<Shell>, ShellError>
    build(const context::AppContext &context);

private:
    AppState state_ = AppState::make();
    std::vector<std::unique_ptr<Plugin>> plugins_;
    WindowEventHook window_hook_;
    SetupHook setup_hook_;
    MenuEventHook menu_hook_;
    CommandHandler command_handler_;
    ShellOptions options_;
};

/// The dialog facility ("plugin:dialog|open", "save", "message", "confirm").
[[nodiscard]] std::unique_ptr<Plugin> make_dialog_plugin();

} // namespace vellumax::shell
