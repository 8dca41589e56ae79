// Start-up: assembles the desktop shell in a fixed order and hands the main thread to its loop.

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app_state/app_state.hpp"
#include "context/app_context.hpp"
#include "main/app_error.hpp"
#include "main/dispatcher.hpp"
#include "menu/menu.hpp"
#include "shell/shell.hpp"
#include "shell/single_instance.hpp"

namespace {

using namespace vellumax;

// 8 MiB, 8,388,608 bytes, for the context thread; the failure text below repeats "8MiB", so the
// two must change together.
constexpr std::size_t context_stack_size = 8 * 1024 * 1024;
// The exit status of every start-up failure that goes through `fail_startup`.
constexpr int startup_failure = 101;

/// Test-only: VELLUMAX_TEST_FAIL=thread|context|shell|window|setup makes that start-up step fail.
std::string_view injected_failure() {
    // An unset variable reads as empty, which matches no step name, so nothing is injected.
    const char *value = std::getenv("VELLUMAX_TEST_FAIL");
    return value != nullptr ? value : "";
}

// `_Exit` skips atexit handlers and static destructors, so stderr is flushed by hand first to keep
// the message.
[[noreturn]] void fail_startup(const std::string &message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(startup_failure);
}

/// The close veto: every close request of a window is prevented and reported to the page.
void handle_window_event(AppHandle &app, shell::WindowEvent &event) {
    // Only close requests are handled; every other window event passes untouched.
    if (event.kind != shell::WindowEvent::Kind::CloseRequested) {
        return;
    }
    // The window stays open and the page receives "request-close" with a null payload; the app
    // ends only when the loop exits, e.g. through `quit_app`.
    event.prevent_close();
    app.events()->emit("request-close", nullptr);
}

// Shared with the context thread and read only after `pthread_join`, which orders the accesses, so
// no lock is needed.
struct ContextThread {
    std::optional<context::AppContext> context;
    std::string failure;
};

// Every exception is caught so none crosses the pthread entry point; afterwards either `context`
// is set or `failure` holds the reason.
void *context_thread_main(void *data) {
    auto *slot = static_cast<ContextThread *>(data);
    try {
        if (injected_failure() == "context") {
            throw std::runtime_error("the application context could not be built (injected)");
        }
        slot->context = context::build_app_context();
    } catch (const std::exception &error) {
        slot->failure = error.what();
    } catch (...) {
        slot->failure = "unknown failure";
    }
    return nullptr;
}

/// Builds the application context on a thread with an 8 MiB stack and waits for it.
context::AppContext build_context_on_own_thread() {
    ContextThread slot;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // If setting the stack size fails, no thread is created and that status is reported instead.
    int status = pthread_attr_setstacksize(&attributes, context_stack_size);
    pthread_t thread{};
    if (status == 0) {
        // The "thread" injection stands in for `pthread_create` returning EAGAIN.
        status = injected_failure() == "thread"
                     ? EAGAIN
                     : pthread_create(&thread, &attributes, &context_thread_main, &slot);
    }
    pthread_attr_destroy(&attributes);
    if (status != 0) {
        // pthread calls return an errno value rather than setting errno, so `status` goes straight
        // to `from_errno`.
        fail_startup("unable to create thread with 8MiB stack: " +
                     IoError::from_errno(status).display());
    }
    pthread_join(thread, nullptr);
    // An empty context means an exception was caught and `failure` holds its text.
    if (!slot.context) {
        fail_startup("thread 'app-context' failed: " + slot.failure +
                     "\nthe generated application context failed during its creation");
    }
    return *slot.context;
}

} // namespace

int main(int argc, char **argv) {
    // A second launch hands over to the running instance and exits with 0 before anything is
    // built.
    if (shell::hand_over_to_running_instance()) {
        return 0;
    }
    shell::ShellOptions options;
    // Only the exact argument "--automation" counts; every other argument is ignored.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation") {
            options.automation = true;
        }
    }
    // Only the exact value "1" enables closing on SIGUSR2.
    if (const char *close_signal = std::getenv("VELLUMAX_TEST_CLOSE_SIGNAL");
        close_signal != nullptr && std::string_view(close_signal) == "1") {
        options.close_on_sigusr2 = true;
    }
    // Read once and used both for the shell options and for the choice of setup hook.
    const std::string_view failure = injected_failure();
    if (failure == "shell") {
        options.injected_failure = shell::InjectedFailure::Build;
    } else if (failure == "window") {
        options.injected_failure = shell::InjectedFailure::Window;
    }

    shell::Builder builder;
    builder.manage(AppState::make());
    builder.plugin(shell::make_dialog_plugin());
    builder.on_window_event(&handle_window_event);
    if (failure == "setup") {
        builder.setup([](AppHandle &) -> Result<void> {
            return fail(ShellError{"the menu bar could not be installed (injected)"});
        });
    } else {
        builder.setup(&menu::setup_menu);
    }
    builder.on_menu_event(&menu::forward_menu_event);
    builder.invoke_handler(&dispatch_command);
    builder.options(options);

    // The context is built after the builder is configured and before `build`, which needs it.
    const context::AppContext context = build_context_on_own_thread();

    auto built = builder.build(context);
    if (!built) {
        // A failed build exits with 101, printing the shell error's message.
        fail_startup("failed to build the application: " + built.error().message);
    }
    (*built)->run();
}
