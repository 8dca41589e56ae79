/*
 * Checks the menu bar against a fake shell: `setup_menu` installs the bar built from the default
 * labels, and the `rebuild_menu` page call replaces it or rejects its input. `forward_menu_event`
 * shows and focuses the main window before it emits a `menu-event`. Page calls go through
 * `dispatch_command` with a `FakeReply` that must receive exactly one answer. `OrderSink`
 * snapshots the window's call list at each emit, so the tests can check that show and focus
 * happened before the event went out.
 */
#include <gtest/gtest.h>

#include "app_state/app_state.hpp"
#include "main/dispatcher.hpp"
#include "menu/menu.hpp"
#include "support/fake_shell.hpp"

namespace vellumax::menu {
namespace {

using nlohmann::json;
using testing::FakeApp;
using testing::FakeReply;

/// Sends one page call through the dispatcher and returns its answer.
FakeReply::Answer call(FakeApp &app, const std::string &name, CommandPayload payload) {
    // Each call gets a fresh `AppState`, so nothing carries over between two calls in one test.
    auto state = AppState::make();
    auto reply = std::make_shared<FakeReply>();
    CommandRequest request{name, std::move(payload), reply, &app, &state, app.sink};
    EXPECT_TRUE(dispatch_command(std::move(request)));
    auto answer = reply->get();
    EXPECT_TRUE(answer.has_value());
    EXPECT_EQ(reply->count(), 1);
    // If no answer arrived, a rejected "no answer" is returned, so the caller's own checks fail
    // instead of reading an empty optional.
    return answer.value_or(FakeReply::Answer{false, "no answer"});
}

/// Records what the window had been asked when each event went out.
class OrderSink : public testing::FakeEventSink {
public:
    explicit OrderSink(const testing::FakeWindow &window) : window_(window) {}
    void emit(const std::string &name, const json &payload) override {
        // Copies the window's calls so far before passing the event on; the copy shows the window
        // state as it was at that emit.
        window_calls_at_emit.push_back(window_.calls);
        FakeEventSink::emit(name, payload);
    }
    std::vector<std::vector<std::string>> window_calls_at_emit;

private:
    const testing::FakeWindow &window_;
};

const std::string &first_title(const FakeApp &app) {
    // Needs an installed bar with at least one menu; `at` throws otherwise.
    return app.installed->menus.at(0).title;
}

TEST(SetupMenu, InstallsTheEnglishBar) {
    FakeApp app;
    ASSERT_TRUE(setup_menu(app).has_value());
    EXPECT_EQ(app.menus_installed, 1);
    ASSERT_NE(app.installed, nullptr);
    // The installed bar must equal a freshly built one for the default label, and installing it
    // sends no event.
    EXPECT_EQ(*app.installed, build_menu(default_menu_label));
    EXPECT_TRUE(app.sink->events().empty());
}

TEST(SetupMenu, FailedInstallIsAShellError) {
    FakeApp app;
    app.install_failure = "no menu facility";
    const auto result = setup_menu(app);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is<AppError::Shell>());
    // The shell's failure text is kept after `AppError::shell_prefix`.
    EXPECT_EQ(result.error().message(), std::string(AppError::shell_prefix) + "no menu facility");
}

TEST(RebuildMenu, ReplacesTheBarWithTheGivenLabels) {
    FakeApp app;
    ASSERT_TRUE(setup_menu(app).has_value());
    // The labels map keys to titles; a key with no label keeps the key itself as its title, as
    // `menu.edit` shows.
    const auto answer = call(app, "rebuild_menu",
                             json{{"labels", {{"menu.file", "Datei"}, {"menu.item.ai", "KI"}}}});
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_EQ(app.menus_installed, 2);
    EXPECT_EQ(first_title(app), "Datei");
    EXPECT_EQ(app.installed->menus.at(1).title, "menu.edit");

    // The same labels again build and install a new bar.
    EXPECT_TRUE(call(app, "rebuild_menu", json{{"labels", json::object()}}).resolved);
    EXPECT_EQ(app.menus_installed, 3);
    EXPECT_EQ(first_title(app), "menu.file");
}

TEST(RebuildMenu, RejectionsLeaveTheInstalledBar) {
    // Every row must be rejected with exactly this text, leave the count of installs at one and
    // send no event: a wrongly typed or missing `labels`, or a refused install.
    const struct {
        const char *name;
        json args;
        std::optional<std::string> install_failure;
        std::string rejection;
    } cases[] = {
        {"labels an array", json{{"labels", json::array({"Datei"})}}, std::nullopt,
         "invalid args `labels` for command `rebuild_menu`: invalid type: sequence, expected a "
         "map"},
        {"a number as a value", json{{"labels", {{"menu.file", "Datei"}, {"menu.edit", 7}}}},
         std::nullopt,
         "invalid args `labels` for command `rebuild_menu`: invalid type: integer `7`, expected a "
         "string"},
        {"labels missing", json::object(), std::nullopt,
         "invalid args `labels` for command `rebuild_menu`: command rebuild_menu missing required "
         "key labels"},
        {"install fails", json{{"labels", {{"menu.file", "Datei"}}}}, "menu bar refused",
         std::string(AppError::shell_prefix) + "menu bar refused"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp app;
        ASSERT_TRUE(setup_menu(app).has_value());
        // The failure is armed only after setup, so only the rebuild's install can fail.
        const auto before = *app.installed;
        app.install_failure = c.install_failure;
        const auto answer = call(app, "rebuild_menu", c.args);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, json(c.rejection));
        EXPECT_EQ(app.menus_installed, 1);
        EXPECT_EQ(*app.installed, before);
        EXPECT_TRUE(app.sink->events().empty());
    }
}

TEST(ForwardMenuEvent, ShowsAndFocusesThenEmits) {
    // With a main window, every id leads to show, then focus, then one `menu-event` whose payload
    // is the id; `show_window` sends nothing. Without a main window, nothing happens at all.
    const struct {
        const char *name;
        bool has_main_window;
        std::string id;
        std::vector<std::string> window_calls;
        std::vector<json> payloads;
    } cases[] = {
        {"program item", true, "save", {"show", "focus"}, {"save"}},
        {"quit is forwarded, not acted on", true, "quit_app", {"show", "focus"}, {"quit_app"}},
        {"language item", true, "language_de", {"show", "focus"}, {"language_de"}},
        {"show window sends nothing", true, "show_window", {"show", "focus"}, {}},
        {"no main window: nothing at all", false, "save", {}, {}},
        {"no main window, show window", false, "show_window", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp app;
        app.has_main_window = c.has_main_window;
        // The ordering sink replaces the app's sink before the event is forwarded.
        auto sink = std::make_shared<OrderSink>(app.main_window);
        app.sink = sink;
        forward_menu_event(app, c.id);
        EXPECT_EQ(app.main_window.calls, c.window_calls);
        const auto events = app.sink->events();
        ASSERT_EQ(events.size(), c.payloads.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].name, "menu-event");
            EXPECT_EQ(events[i].payload, c.payloads[i]);
            // Each event must have gone out after both window calls had been made.
            EXPECT_EQ(sink->window_calls_at_emit.at(i), c.window_calls);
        }
        // Even `quit_app` is only forwarded and never ends the app.
        EXPECT_TRUE(app.exit_codes.empty());
    }
}

} // namespace
} // namespace vellumax::menu
