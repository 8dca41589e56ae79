#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <glib-unix.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include "commands/external_cli/process_table.hpp"
#include "commands/file_system/file_system.hpp"
#include "main/dispatcher.hpp"
#include "platform/files.hpp"
#include "shell/capability.hpp"
#include "shell/event_queue.hpp"
#include "shell/file_url.hpp"
#include "shell/gtk_ptr.hpp"
#include "shell/latin_keys.hpp"
#include "shell/main_loop.hpp"
#include "shell/script_text.hpp"

#include "main/command_queue.hpp"
#include "platform/utf8.hpp"
#include "shell/menu_bar.hpp"
#include "shell/runtime.hpp"
#include "shell/transfers.hpp"

namespace vellumax::shell {

namespace {

using nlohmann::json;

/// The base folder of the web view's profile: $XDG_DATA_HOME (when absolute) or
/// ~/.local/share, and the matching cache folder, each with the application's identifier.
std::string user_folder(const char *variable, const char *fallback, std::string_view identifier) {
    const std::string base =
        user_base_dir(variable, fallback).value_or(join_path(g_get_home_dir(), fallback));
    return join_path(base, identifier);
}

/// How the web process gives memory back. The engine's own settings release anything only once
/// the process holds a third of the machine's memory (at most 1 GB) and look every 30 s, so what
/// a hundred closed tabs held stays. Here the mild release (caches and the allocators' free
/// pages; compiled code stays) starts at 256 MB and is looked at every 5 s; the strict level,
/// which throws compiled code away, stays the engine's, and the process is never killed for
/// its size.
GObjectPtr<WebKitWebContext> new_web_context(WebKitWebsiteDataManager *manager) {
    constexpr double release_from_mb = 256.0;
    constexpr double check_every_s = 5.0;
    WebKitMemoryPressureSettings *pressure = webkit_memory_pressure_settings_new();
    const guint limit_mb = webkit_memory_pressure_settings_get_memory_limit(pressure);
    const double strict = webkit_memory_pressure_settings_get_strict_threshold(pressure);
    if (limit_mb > 0) {
        // Below the strict level, which the engine requires, even on a small machine.
        const double conservative = std::min(release_from_mb / limit_mb, strict / 2);
        if (conservative < webkit_memory_pressure_settings_get_conservative_threshold(pressure)) {
            webkit_memory_pressure_settings_set_conservative_threshold(pressure, conservative);
        }
    }
    webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
    webkit_memory_pressure_settings_set_poll_interval(pressure, check_every_s);
    auto context = GObjectPtr<WebKitWebContext>::adopt(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                        "memory-pressure-settings", pressure, nullptr)));
    webkit_memory_pressure_settings_free(pressure);
    return context;
}

std::string random_token() {
    std::random_device device;
    std::string token;
    static constexpr char digits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        token += digits[device() % 16];
    }
    return token;
}

bool in_page_origin(std::string_view uri) {
    return uri == page_origin || (uri.starts_with(page_origin) && uri.size() > page_origin.size() &&
                                  uri[page_origin.size()] == '/');
}

/// For a Ctrl or Super chord on a layout group that does not write Latin letters: the keyval of
/// the key's Latin character, else 0 (the key is read as it is).
guint latin_keyval_of(const GdkEventKey *event) {
    if ((event->state & (GDK_CONTROL_MASK | GDK_SUPER_MASK | GDK_META_MASK)) == 0 ||
        event->window == nullptr) {
        return 0;
    }
    GdkKeymap *keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
    if (keymap == nullptr) {
        return 0;
    }
    const KeyCharacter character = [keymap](unsigned keycode, int group) -> char32_t {
        guint keyval = 0;
        if (!gdk_keymap_translate_keyboard_state(keymap, keycode, static_cast<GdkModifierType>(0),
                                                 group, &keyval, nullptr, nullptr, nullptr)) {
            return 0;
        }
        return gdk_keyval_to_unicode(keyval);
    };
    const char32_t latin = latin_shortcut_character(
        event->hardware_keycode, event->group, gdk_keyval_to_unicode(event->keyval), character);
    return latin != 0 ? gdk_keyval_to_lower(gdk_unicode_to_keyval(latin)) : 0;
}

GInputStream *stream_of(std::string body) {
    auto *owned = new std::string(std::move(body));
    GBytes *bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer text) { delete static_cast<std::string *>(text); }, owned);
    GInputStream *stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return stream;
}

void finish_request(WebKitURISchemeRequest *request, int status, const std::string &content_type,
                    std::string body) {
    const auto size = static_cast<gint64>(body.size());
    GInputStream *stream = stream_of(std::move(body));
    WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

/// Answers one page call. The reply is kept until it is answered; the answer is handed to the
/// main loop, so it may come from any thread, and is turned into JSON text on the answering
/// thread. A large value waits in `transfers` for the page to fetch it through its own scheme.
/// An unanswered call is rejected when its last handle goes away, since WebKit would otherwise
/// resolve it with undefined.
class ScriptReply final : public ReplyHandle {
public:
    ScriptReply(WebKitScriptMessageReply *reply, JSCContext *context,
                std::shared_ptr<Transfers> transfers, std::uint64_t generation)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))), transfers_(std::move(transfers)),
          generation_(generation) {}
    ScriptReply(const ScriptReply &) = delete;
    ScriptReply &operator=(const ScriptReply &) = delete;
    ~ScriptReply() override { reject(json("The command ended without an answer")); }

    void resolve(json value) override {
        if (answered_.exchange(true)) {
            return;
        }
        std::string text = json_text(value);
        if (text.size() > inline_limit) {
            send_transfer(std::move(text), "json");
            return;
        }
        send(R"({"ok":true,"value":)" + text + "}");
    }
    void reject(json value) override {
        if (answered_.exchange(true)) {
            return;
        }
        send(json_text(json{{"ok", false}, {"error", std::move(value)}}));
    }
    void resolve_utf8(std::string bytes) override {
        if (bytes.size() <= inline_limit) {
            resolve(json(utf8_lossy(std::move(bytes))));
            return;
        }
        if (answered_.exchange(true)) {
            return;
        }
        // The page decodes the bytes with the same replacement of ill-formed sequences.
        send_transfer(std::move(bytes), "text");
    }

private:
    void send_transfer(std::string body, std::string_view form) {
        auto name = transfers_->put(generation_, std::move(body));
        if (!name) {
            send(json_text(json{{"ok", false}, {"error", "The page that made the call is gone"}}));
            return;
        }
        send(json_text(json{{"ok", true}, {"transfer", *name}, {"form", form}}));
    }

    void send(std::string text) {
        post_to_main_loop([reply = reply_, context = context_, text = std::move(text)] {
            JSCValue *result = jsc_value_new_from_json(context, text.c_str());
            webkit_script_message_reply_return_value(reply, result);
            g_object_unref(result);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    WebKitScriptMessageReply *reply_;
    JSCContext *context_;
    std::shared_ptr<Transfers> transfers_;
    std::uint64_t generation_;
    std::atomic<bool> answered_{false};
};

/// A string member of a JSC object, whole (a NUL inside does not end it); none when the member is
/// missing or not a string.
std::optional<std::string> string_member(JSCValue *object, const char *name) {
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get())) {
        return std::nullopt;
    }
    GBytes *bytes = jsc_value_to_string_as_bytes(value.get());
    if (bytes == nullptr) {
        return std::nullopt;
    }
    gsize size = 0;
    const auto *data = static_cast<const char *>(g_bytes_get_data(bytes, &size));
    std::string text(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
    return text;
}

/// A whole-number member of a JSC object; none otherwise.
std::optional<std::size_t> count_member(JSCValue *object, const char *name) {
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_number(value.get())) {
        return std::nullopt;
    }
    const double number = jsc_value_to_double(value.get());
    if (!(number >= 0 && number <= static_cast<double>(max_upload_parts)) ||
        number != static_cast<double>(static_cast<std::size_t>(number))) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(number);
}

/// The request's body, read whole; none when it is larger than `limit`.
std::optional<std::string> read_body(WebKitURISchemeRequest *request, std::size_t limit) {
    auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    std::string body;
    if (!stream) {
        return body;
    }
    constexpr std::size_t chunk = 1u << 20;
    for (;;) {
        const std::size_t used = body.size();
        body.resize(used + chunk);
        const gssize got =
            g_input_stream_read(stream.get(), body.data() + used, chunk, nullptr, nullptr);
        if (got < 0) {
            return std::nullopt;
        }
        body.resize(used + static_cast<std::size_t>(got));
        if (got == 0) {
            return body;
        }
        if (body.size() > limit) {
            return std::nullopt;
        }
    }
}

class ShellApp;

/// Events to the page. Single events are posted to the main loop in order with the replies;
/// the events of runs go through a bounded queue of their own, so replies never wait behind them.
class PageEvents final : public EventSink {
public:
    explicit PageEvents(ShellApp *app) : app_(app) {}
    void emit(const std::string &name, const json &payload) override;
    std::shared_ptr<EventStream> open_stream() override;

private:
    ShellApp *app_;
};

class MainWindow final : public WindowHandle {
public:
    void show() override {
        if (window_ != nullptr) {
            gtk_widget_show(window_);
        }
    }
    void focus() override {
        if (window_ != nullptr) {
            gtk_window_present(GTK_WINDOW(window_));
        }
    }
    void set(GtkWidget *window) { window_ = window; }

private:
    GtkWidget *window_ = nullptr;
};

struct ShellParts {
    context::AppContext context;
    AppState state;
    std::vector<std::unique_ptr<Plugin>> plugins;
    WindowEventHook window_hook;
    SetupHook setup_hook;
    MenuEventHook menu_hook;
    CommandHandler command_handler;
    ShellOptions options;
};

class ShellApp final : public Shell, public AppHandle {
public:
    explicit ShellApp(ShellParts parts)
        : parts_(std::move(parts)), events_(std::make_shared<PageEvents>(this)),
          token_(random_token()),
          granted_(granted_plugin_commands(parts_.context.capability.permissions)) {
        runtime_ = std::make_unique<ThreadRuntime>();
        run_events_ = EventQueue::create(default_stream_bound,
                                         [this] { pump_run_events_later(G_PRIORITY_DEFAULT); });
        if (const char *dir = std::getenv("VELLUMAX_TEST_SERVE_DIR");
            dir != nullptr && dir[0] == '/') {
            test_files_dir_ = dir;
        }
        queue_ = std::make_unique<CommandQueue>(
            [](std::function<void()> task) { post_to_main_loop(std::move(task)); });
        for (auto &plugin : parts_.plugins) {
            plugins_[std::string(plugin->name())] = plugin.get();
        }
    }

    [[nodiscard]] tl::expected<void, ShellError> prepare_web_context();

    [[noreturn]] void run() override;

    // AppHandle
    void exit(int code) override {
        exit_code_.store(code);
        post_to_main_loop([] { gtk_main_quit(); });
    }
    std::shared_ptr<EventSink> events() override { return events_; }
    Runtime &runtime() override { return *runtime_; }
    WindowHandle *window(const std::string &label) override {
        return label == parts_.context.window.label && window_ != nullptr ? &main_window_ : nullptr;
    }
    [[nodiscard]] Result<void> install_menu(const menu::MenuBar &bar) override;

    /// On the main loop: delivers one event to the page's listeners of `name`.
    void deliver_event(const std::string &name, const json &payload) {
        if (view_ == nullptr || !has_listener(name)) {
            return;
        }
        const std::string script = event_dispatch_script(name, payload);
        webkit_web_view_evaluate_javascript(view_, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    [[nodiscard]] std::shared_ptr<EventStream> open_run_stream() {
        return run_events_->open_stream();
    }

private:
    /// On the main loop: hands the next batches of run events to the page. Only a few are on
    /// their way at once, so a reply sent meanwhile waits behind those at most, and the page is
    /// never sent much more than it has taken.
    void pump_run_events();
    /// Pumps the run events from the main loop once it is free at `priority`.
    void pump_run_events_later(gint priority) {
        g_idle_add_full(
            priority,
            +[](gpointer self) -> gboolean {
                static_cast<ShellApp *>(self)->pump_run_events();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }
    static void on_batch_done(GObject *view, GAsyncResult *result, gpointer call);

    [[nodiscard]] tl::expected<void, std::string> create_window();
    /// No tool outlives the application: the runs under way are killed as it quits. (A child
    /// also dies with the process when it ends any other way; see the process layer.)
    void end_tool_runs() {
        if (parts_.state.processes) {
            external_cli::kill_all_runs(*parts_.state.processes);
        }
    }
    void run_history_command(const char *kind) {
        if (view_ == nullptr) {
            return;
        }
        const std::string name = json_text(json(kind));
        const std::string script = "window.runEditCommand ? window.runEditCommand(" + name +
                                   ") : document.execCommand(" + name + ")";
        webkit_web_view_evaluate_javascript(view_, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
    [[noreturn]] void fail_setup(const std::string &text) {
        std::fprintf(stderr, "Failed to setup app: %s\n", text.c_str());
        std::fflush(stderr);
        std::_Exit(101);
    }

    [[nodiscard]] bool has_listener(const std::string &name) const {
        for (const auto &[id, event] : listeners_) {
            if (event == name) {
                return true;
            }
        }
        return false;
    }

    void on_message(JSCValue *message, WebKitScriptMessageReply *webkit_reply);
    /// Runs one call that passed the channel's checks: on the command worker, or on the main loop
    /// for the calls that act on GTK.
    void run_call(const std::string &name, const std::optional<std::string> &args_text,
                  std::optional<std::vector<std::string>> uploaded, const std::string &upload_as,
                  const std::shared_ptr<ReplyHandle> &reply);
    /// Whether a request of the page's scheme comes from the page's main frame with the token.
    [[nodiscard]] bool from_bridge(WebKitURISchemeRequest *request) const;
    void serve_transfer(WebKitURISchemeRequest *request, std::string_view path);
    void handle_plugin_call(const std::string &name, const json &args,
                            std::shared_ptr<ReplyHandle> reply);
    void request_close() {
        WindowEvent event{std::string(parts_.context.window.label),
                          WindowEvent::Kind::CloseRequested};
        if (parts_.window_hook) {
            parts_.window_hook(*this, event);
        }
        if (!event.close_prevented) {
            exit(0);
        }
    }

    static void on_page_request(WebKitURISchemeRequest *request, gpointer call);
    static void on_file_request(WebKitURISchemeRequest *request, gpointer call);
    static gboolean on_script_message(WebKitUserContentManager *, JSCValue *value,
                                      WebKitScriptMessageReply *reply, gpointer call);
    static gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision,
                                     WebKitPolicyDecisionType type, gpointer call);
    static gboolean on_key_press(GtkWidget *widget, GdkEventKey *event, gpointer);
    static gboolean on_delete(GtkWidget *, GdkEvent *, gpointer call);

    ShellParts parts_;
    std::shared_ptr<PageEvents> events_;
    std::shared_ptr<EventQueue> run_events_;
    int batches_in_flight_ = 0;
    /// The size of the next batch, from the page's own time for the last ones: a batch keeps the
    /// page's thread for a few milliseconds on a fast machine and on a slow or busy one alike.
    std::size_t batch_bytes_ = std::size_t{64} << 10;
    std::unique_ptr<Runtime> runtime_;
    std::shared_ptr<Transfers> transfers_ = std::make_shared<Transfers>();
    /// VELLUMAX_TEST_SERVE_DIR: a folder whose files the page's scheme serves (benchmarks only).
    std::string test_files_dir_;
    std::string token_;
    std::set<std::string> granted_;
    std::map<std::string, Plugin *> plugins_;
    std::atomic<int> exit_code_{0};

    GObjectPtr<WebKitWebContext> web_context_;
    GObjectPtr<WebKitUserContentManager> content_manager_;
    GtkWidget *window_ = nullptr;
    GtkWidget *menu_slot_ = nullptr;
    GtkWidget *menu_bar_ = nullptr;
    GtkAccelGroup *accel_group_ = nullptr;
    WebKitWebView *view_ = nullptr;
    MainWindow main_window_;
    std::string start_url_;
    /// The page's subscriptions by listener id; cleared whenever a new page is committed.
    std::map<std::int64_t, std::string> listeners_;
    /// The page's calls, in order. Last, so that it goes (and stops its worker) before anything
    /// its jobs use.
    std::unique_ptr<CommandQueue> queue_;
};

void PageEvents::emit(const std::string &name, const json &payload) {
    post_to_main_loop([app = app_, name, payload] { app->deliver_event(name, payload); });
}

std::shared_ptr<EventStream> PageEvents::open_stream() {
    return app_->open_run_stream();
}

// Batches on their way to the page at once. One: the page takes a reply that comes while batches
// keep arriving only after them, so with more in flight trivial calls waited several times longer
// during a flood, for little more throughput.
constexpr int kBatchesInFlight = 1;
// The page's time for one batch, and the bounds of its size.
constexpr double kBatchMilliseconds = 4.0;
constexpr std::size_t kMinBatchBytes = std::size_t{8} << 10;
constexpr std::size_t kMaxBatchBytes = std::size_t{512} << 10;

/// Keeps the text of one batch and its size until the page has run it.
struct BatchCall {
    ShellApp *app;
    std::size_t bytes;
};

void ShellApp::pump_run_events() {
    if (batches_in_flight_ >= kBatchesInFlight) {
        return;
    }
    std::vector<PendingEvent> batch = run_events_->take(batch_bytes_);
    if (batch.empty()) {
        return; // the next event wakes the pump
    }
    if (view_ != nullptr) {
        std::erase_if(batch,
                      [this](const PendingEvent &event) { return !has_listener(event.name); });
    } else {
        batch.clear();
    }
    if (batch.empty()) {
        // Nobody listens: go on later, behind everything else that is ready.
        pump_run_events_later(G_PRIORITY_DEFAULT_IDLE);
        return;
    }
    // The literals are JSON text too (their escapes are JSON escapes), valid UTF-8 throughout.
    // The text is handed to the variant without a copy, and the batch let go before the call: a
    // completion event can carry many MiB.
    auto *text = new std::string(event_batch_json(batch));
    auto *call = new BatchCall{this, text->size()};
    batch.clear();
    batch.shrink_to_fit();
    GVariant *batch_value = g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, text->c_str(), text->size() + 1, TRUE,
        [](gpointer owned) { delete static_cast<std::string *>(owned); }, text);
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "batch", batch_value);
    // Owned here: the call takes a reference of its own while it needs one.
    GVariant *argument_value = g_variant_ref_sink(g_variant_dict_end(&arguments));
    ++batches_in_flight_;
    const std::string body(event_batch_function_body);
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), static_cast<gssize>(body.size()), argument_value, nullptr, nullptr,
        nullptr, &ShellApp::on_batch_done, call);
    g_variant_unref(argument_value);
    if (batches_in_flight_ < kBatchesInFlight) {
        pump_run_events();
    }
}

void ShellApp::on_batch_done(GObject *view, GAsyncResult *result, gpointer call_pointer) {
    const std::unique_ptr<BatchCall> call(static_cast<BatchCall *>(call_pointer));
    ShellApp *self = call->app;
    GError *error = nullptr;
    JSCValue *value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value != nullptr) {
        // Only a batch of the full size says how much the page takes in its time.
        if (jsc_value_is_number(value) && call->bytes * 2 >= self->batch_bytes_) {
            const double spent = std::max(jsc_value_to_double(value), 0.05);
            const double wanted = static_cast<double>(call->bytes) * kBatchMilliseconds / spent;
            // Halfway towards it: one slow batch (a garbage collection) does not swing the size.
            const double next = (static_cast<double>(self->batch_bytes_) + wanted) / 2.0;
            self->batch_bytes_ =
                std::clamp(static_cast<std::size_t>(next), kMinBatchBytes, kMaxBatchBytes);
        }
        g_object_unref(value);
    }
    if (error != nullptr) {
        g_error_free(error);
    }
    --self->batches_in_flight_;
    self->pump_run_events();
}

tl::expected<void, ShellError> ShellApp::prepare_web_context() {
    const auto &identifier = parts_.context.identity.identifier;
    const std::string data_folder = user_folder("XDG_DATA_HOME", ".local/share", identifier);
    const std::string cache_folder = user_folder("XDG_CACHE_HOME", ".cache", identifier);
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", data_folder.c_str(),
                                        "base-cache-directory", cache_folder.c_str(), nullptr));
    if (!manager) {
        return tl::unexpected(ShellError{"the web view's profile could not be created"});
    }
    web_context_ = new_web_context(manager.get());
    WebKitWebContext *context = web_context_.get();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    webkit_web_context_register_uri_scheme(context, std::string(page_scheme).c_str(),
                                           &ShellApp::on_page_request, this, nullptr);
    webkit_web_context_register_uri_scheme(context, std::string(file_scheme).c_str(),
                                           &ShellApp::on_file_request, this, nullptr);
    WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          std::string(page_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                std::string(page_scheme).c_str());
    // Images of the file scheme are shown in the secure page; nothing more is granted to it.
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          std::string(file_scheme).c_str());

    if (parts_.options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(
            context, "automation-started",
            G_CALLBACK(+[](WebKitWebContext *, WebKitAutomationSession *session, gpointer self) {
                WebKitApplicationInfo *info = webkit_application_info_new();
                webkit_application_info_set_name(
                    info,
                    std::string(static_cast<ShellApp *>(self)->parts_.context.identity.product_name)
                        .c_str());
                webkit_application_info_set_version(info, 1, 0, 0);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                g_signal_connect(session, "create-web-view",
                                 G_CALLBACK(+[](WebKitAutomationSession *, gpointer app) {
                                     return static_cast<ShellApp *>(app)->view_;
                                 }),
                                 self);
            }),
            this);
    }

    content_manager_ =
        GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    const std::string handler(message_handler_name);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            content_manager_.get(), handler.c_str(), nullptr)) {
        return tl::unexpected(ShellError{"the command channel could not be registered"});
    }
    g_signal_connect(content_manager_.get(),
                     ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(&ShellApp::on_script_message), this);
    const std::string bridge = bridge_script(token_);
    WebKitUserScript *script =
        webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_.get(), script);
    webkit_user_script_unref(script);

    start_url_ = std::string(page_origin) + "/" + std::string(parts_.context.window.url);
    return {};
}

tl::expected<void, std::string> ShellApp::create_window() {
    if (parts_.options.injected_failure == InjectedFailure::Window) {
        return tl::unexpected(std::string("the window main could not be created (injected)"));
    }
    const auto &settings = parts_.context.window;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window_ == nullptr) {
        return tl::unexpected(std::string("the window main could not be created"));
    }
    main_window_.set(window_);
    GtkWindow *window = GTK_WINDOW(window_);
    gtk_window_set_title(window, std::string(settings.title).c_str());
    gtk_window_set_default_size(window, settings.width, settings.height);
    gtk_window_set_resizable(window, settings.resizable ? TRUE : FALSE);
    GdkGeometry geometry{};
    geometry.min_width = settings.min_width;
    geometry.min_height = settings.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    const auto &icon = parts_.context.icon_rgba;
    if (!icon.empty() && parts_.context.icon_width > 0 &&
        icon.size() == static_cast<std::size_t>(parts_.context.icon_width) *
                           static_cast<std::size_t>(parts_.context.icon_height) * 4) {
        GdkPixbuf *pixbuf = gdk_pixbuf_new_from_data(
            icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, parts_.context.icon_width,
            parts_.context.icon_height, parts_.context.icon_width * 4, nullptr, nullptr);
        gtk_window_set_icon(window, pixbuf);
        g_object_unref(pixbuf);
    }

    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    menu_slot_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), menu_slot_, FALSE, FALSE, 0);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                         "user-content-manager", content_manager_.get(),
                                         "is-controlled-by-automation",
                                         parts_.options.automation ? TRUE : FALSE, nullptr));
    if (view_ == nullptr) {
        return tl::unexpected(std::string("the web view could not be created"));
    }
    WebKitSettings *web_settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_javascript(web_settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(web_settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(web_settings, FALSE);
    webkit_settings_set_enable_developer_extras(web_settings, FALSE);
    // Canvases are drawn in memory, not on the GPU: the editors' minimaps are filled from pixel
    // data, and the GPU's cache keeps the textures of closed editors (about 100 MB after a
    // hundred tabs, in this process when the GPU is emulated in software).
    webkit_settings_set_enable_2d_canvas_acceleration(web_settings, FALSE);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);

    g_signal_connect(window_, "delete-event", G_CALLBACK(&ShellApp::on_delete), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(&ShellApp::on_key_press), nullptr);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&ShellApp::on_decide_policy), this);
    g_signal_connect(
        view_, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView *view, WebKitWebProcessTerminationReason, gpointer self) {
            // Reloaded, so that the window never stays open with nobody to answer
            // its close request.
            webkit_web_view_load_uri(view, static_cast<ShellApp *>(self)->start_url_.c_str());
        }),
        this);
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_COMMITTED) {
                             static_cast<ShellApp *>(self)->listeners_.clear();
                             static_cast<ShellApp *>(self)->transfers_->new_generation();
                         }
                     }),
                     this);
    g_signal_connect(view_, "permission-request",
                     G_CALLBACK(+[](WebKitWebView *, WebKitPermissionRequest *request, gpointer) {
                         webkit_permission_request_deny(request);
                         return TRUE;
                     }),
                     nullptr);
    // The automation's end of session closes the view: the application then quits cleanly.
    // Otherwise only the page's window.close() does, and that goes the way of the close box.
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView *, gpointer self) {
                         auto *app = static_cast<ShellApp *>(self);
                         if (app->parts_.options.automation) {
                             app->exit(0);
                         } else {
                             app->request_close();
                         }
                     }),
                     this);
    // A dropped file does nothing: the view takes no drops (it would insert the file's URI).
    gtk_drag_dest_unset(GTK_WIDGET(view_));

    if (parts_.options.close_on_sigusr2) {
        g_unix_signal_add(
            SIGUSR2,
            +[](gpointer target) -> gboolean {
                gtk_window_close(GTK_WINDOW(target));
                return G_SOURCE_CONTINUE;
            },
            window_);
    }

    webkit_web_view_load_uri(view_, start_url_.c_str());
    if (settings.visible) {
        gtk_widget_show_all(window_);
    }
    if (settings.focused) {
        gtk_window_present(window);
        gtk_widget_grab_focus(GTK_WIDGET(view_));
    }
    return {};
}

/// Benchmarks of the loop's liveness (VELLUMAX_BENCH_TICK_FILE): a 16 ms timer that appends the
/// monotonic time of each firing, in microseconds, one line each.
void start_tick_log() {
    const char *path = std::getenv("VELLUMAX_BENCH_TICK_FILE");
    if (path == nullptr || *path == '\0') {
        return;
    }
    std::FILE *file = std::fopen(path, "we");
    if (file == nullptr) {
        return;
    }
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 16,
        +[](gpointer target) -> gboolean {
            auto *out = static_cast<std::FILE *>(target);
            std::fprintf(out, "%lld\n", static_cast<long long>(g_get_monotonic_time()));
            std::fflush(out);
            return G_SOURCE_CONTINUE;
        },
        file, nullptr);
}

void ShellApp::run() {
    start_tick_log();
    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer self_pointer) -> gboolean {
            auto *self = static_cast<ShellApp *>(self_pointer);
            if (auto created = self->create_window(); !created) {
                self->fail_setup(created.error());
            }
            if (self->parts_.setup_hook) {
                if (auto done = self->parts_.setup_hook(*self); !done) {
                    self->fail_setup("error encountered during setup hook: " +
                                     done.error().message());
                }
            }
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gtk_main();
    // Runs still going must not wait for a page that no longer takes their events.
    run_events_->close();
    end_tool_runs();
    // Closing the view lets the web process hand over what the page stored before it ends.
    if (window_ != nullptr) {
        gtk_widget_destroy(window_);
        window_ = nullptr;
        view_ = nullptr;
    }
    while (gtk_events_pending()) {
        gtk_main_iteration_do(FALSE);
    }
    std::fflush(nullptr);
    std::_Exit(exit_code_.load());
}

Result<void> ShellApp::install_menu(const menu::MenuBar &bar) {
    if (window_ == nullptr) {
        return fail(ShellError{"the window main does not exist"});
    }
    GtkAccelGroup *group = gtk_accel_group_new();
    MenuActions actions;
    actions.item_chosen = [this](const std::string &id) {
        if (parts_.menu_hook) {
            parts_.menu_hook(*this, id);
        }
    };
    actions.standard_chosen = [this](StandardEdit edit) {
        const char *command = WEBKIT_EDITING_COMMAND_UNDO;
        switch (edit) {
        case StandardEdit::Undo:
        case StandardEdit::Redo:
            // The editors keep their own history, which WebKit's undo does not reach: the page
            // routes the command to the focused editor or text field.
            run_history_command(edit == StandardEdit::Undo ? "undo" : "redo");
            return;
        case StandardEdit::Cut:
            command = WEBKIT_EDITING_COMMAND_CUT;
            break;
        case StandardEdit::Copy:
            command = WEBKIT_EDITING_COMMAND_COPY;
            break;
        case StandardEdit::Paste:
            command = WEBKIT_EDITING_COMMAND_PASTE;
            break;
        }
        if (view_ != nullptr) {
            webkit_web_view_execute_editing_command(view_, command);
        }
    };
    GtkWidget *rendered = render_menu_bar(bar, group, actions);
    if (rendered == nullptr) {
        g_object_unref(group);
        return fail(ShellError{"the menu bar could not be rendered"});
    }
    if (menu_bar_ != nullptr) {
        gtk_widget_destroy(menu_bar_);
    }
    if (accel_group_ != nullptr) {
        gtk_window_remove_accel_group(GTK_WINDOW(window_), accel_group_);
        g_object_unref(accel_group_);
    }
    menu_bar_ = rendered;
    accel_group_ = group;
    gtk_box_pack_start(GTK_BOX(menu_slot_), menu_bar_, FALSE, FALSE, 0);
    gtk_window_add_accel_group(GTK_WINDOW(window_), accel_group_);
    gtk_widget_show_all(menu_bar_);
    return {};
}

void ShellApp::on_page_request(WebKitURISchemeRequest *request, gpointer self_pointer) {
    auto *self = static_cast<ShellApp *>(self_pointer);
    const char *path = webkit_uri_scheme_request_get_path(request);
    const std::string_view route = path != nullptr ? path : "";
    if (route.starts_with(transfer_path) || route.starts_with(upload_path)) {
        self->serve_transfer(request, route);
        return;
    }
    // Test-only: the benchmarks fetch a file's bytes the plainest way, to measure the bridge by.
    if (constexpr std::string_view test_files = "/.test-files/";
        route.starts_with(test_files) && !self->test_files_dir_.empty()) {
        const std::string_view name = route.substr(test_files.size());
        auto bytes = name.empty() || name.find('/') != std::string_view::npos
                         ? Result<std::string>(fail(IoError::from_errno(ENOENT)))
                         : file_system::read_file_bytes(join_path(self->test_files_dir_, name));
        if (!bytes) {
            finish_request(request, 404, "text/plain", "Not Found");
            return;
        }
        finish_request(request, 200, "application/octet-stream", std::move(*bytes));
        return;
    }
    auto asset = context::lookup_asset(self->parts_.context.assets, path != nullptr ? path : "");
    if (!asset) {
        finish_request(request, 404, "text/plain", "Not Found");
        return;
    }
    finish_request(request, 200, asset->content_type, std::move(asset->body));
}

void ShellApp::on_file_request(WebKitURISchemeRequest *request, gpointer) {
    const char *uri = webkit_uri_scheme_request_get_uri(request);
    FileResponse response = serve_file_url(uri != nullptr ? uri : "");
    finish_request(request, response.status, response.content_type, std::move(response.body));
}

gboolean ShellApp::on_script_message(WebKitUserContentManager *, JSCValue *value,
                                     WebKitScriptMessageReply *reply, gpointer self) {
    static_cast<ShellApp *>(self)->on_message(value, reply);
    return TRUE;
}

void ShellApp::on_message(JSCValue *message, WebKitScriptMessageReply *webkit_reply) {
    auto reply = std::make_shared<ScriptReply>(webkit_reply, jsc_value_get_context(message),
                                               transfers_, transfers_->generation());
    const char *uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
    std::optional<std::string> token;
    std::optional<std::string> name;
    if (jsc_value_is_object(message)) {
        token = string_member(message, "token");
        name = string_member(message, "cmd");
    }
    // Only the main frame of the page's own origin holds the token.
    if (uri == nullptr || !in_page_origin(uri) || token != token_) {
        reply->reject(json("The command channel answers only the application's page"));
        return;
    }
    if (!name || name->empty()) {
        reply->reject(json("A call needs a command name"));
        return;
    }
    // The arguments come as JSON text, read on the thread that runs the call.
    std::optional<std::string> args_text = string_member(message, "args");
    std::optional<std::vector<std::string>> uploaded;
    std::string upload_as;
    if (auto upload = string_member(message, "upload")) {
        upload_as = string_member(message, "uploadAs").value_or("");
        const auto parts = count_member(message, "uploadParts");
        if (parts) {
            uploaded = transfers_->take_upload(*upload, *parts);
        }
        if (!uploaded || (upload_as != "content" && upload_as != "bytes")) {
            reply->reject(json("The content of " + *name + " did not arrive"));
            return;
        }
    }
    const RunOn where = name->starts_with("plugin:") ? RunOn::MainLoop : command_thread(*name);
    queue_->submit(where, [this, name = std::move(*name), args_text = std::move(args_text),
                           uploaded = std::move(uploaded), upload_as = std::move(upload_as),
                           reply]() mutable {
        run_call(name, args_text, std::move(uploaded), upload_as, reply);
    });
}

void ShellApp::run_call(const std::string &name, const std::optional<std::string> &args_text,
                        std::optional<std::vector<std::string>> uploaded,
                        const std::string &upload_as, const std::shared_ptr<ReplyHandle> &reply) {
    try {
        CommandPayload payload = json::object();
        if (uploaded && upload_as == "bytes") {
            const std::string bytes = join_parts(std::move(*uploaded));
            payload = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        } else {
            if (args_text) {
                json parsed = json::parse(*args_text, nullptr, false);
                if (parsed.is_discarded()) {
                    reply->reject(json("The arguments of " + name + " are not JSON"));
                    return;
                }
                payload = std::move(parsed);
            }
            auto &object = std::get<json>(payload);
            if (uploaded && object.is_object()) {
                object["content"] = join_parts(std::move(*uploaded));
            }
        }
        if (name.starts_with("plugin:")) {
            const json *args_json = std::get_if<json>(&payload);
            handle_plugin_call(name, args_json != nullptr ? *args_json : json::object(), reply);
            return;
        }
        CommandRequest request{name, std::move(payload), reply, this, &parts_.state, events_};
        if (!parts_.command_handler || !parts_.command_handler(std::move(request))) {
            reply->reject(json(command_not_found_text(name)));
        }
    } catch (const std::exception &error) {
        reply->reject(json(std::string(error.what())));
    }
}

bool ShellApp::from_bridge(WebKitURISchemeRequest *request) const {
    if (view_ == nullptr || webkit_uri_scheme_request_get_web_view(request) != view_) {
        return false;
    }
    const char *page = webkit_web_view_get_uri(view_);
    const char *target = webkit_uri_scheme_request_get_uri(request);
    if (page == nullptr || !in_page_origin(page) || target == nullptr || !in_page_origin(target)) {
        return false;
    }
    SoupMessageHeaders *headers = webkit_uri_scheme_request_get_http_headers(request);
    const char *token =
        headers != nullptr
            ? soup_message_headers_get_one(headers, std::string(token_header).c_str())
            : nullptr;
    return token != nullptr && token_ == token;
}

void ShellApp::serve_transfer(WebKitURISchemeRequest *request, std::string_view path) {
    // As guarded as the command channel: the page's main frame, with the token only it holds.
    if (!from_bridge(request)) {
        finish_request(request, 403, "text/plain", "Forbidden");
        return;
    }
    const char *method_text = webkit_uri_scheme_request_get_http_method(request);
    const std::string_view method = method_text != nullptr ? method_text : "";
    if (path.starts_with(transfer_path) && method == "GET") {
        auto body = transfers_->take(path.substr(transfer_path.size()));
        if (!body) {
            finish_request(request, 404, "text/plain", "Not Found");
            return;
        }
        finish_request(request, 200, "application/octet-stream", std::move(*body));
        return;
    }
    if (path.starts_with(upload_path) && method == "POST") {
        // "/.upload/<name>/<index>": one part of the content of a call still to come.
        const std::string_view rest = path.substr(upload_path.size());
        const std::size_t slash = rest.find('/');
        std::size_t index = 0;
        const std::string_view digits =
            slash == std::string_view::npos ? "" : rest.substr(slash + 1);
        bool valid = !digits.empty() && digits.size() <= 6;
        for (const char c : digits) {
            valid = valid && c >= '0' && c <= '9';
            index = index * 10 + static_cast<std::size_t>(c - '0');
        }
        auto body = valid ? read_body(request, max_upload_part) : std::nullopt;
        if (!body || !transfers_->add_part(rest.substr(0, slash), index, std::move(*body))) {
            finish_request(request, 400, "text/plain", "Bad Request");
            return;
        }
        finish_request(request, 200, "text/plain", "");
        return;
    }
    finish_request(request, 405, "text/plain", "Method Not Allowed");
}

void ShellApp::handle_plugin_call(const std::string &name, const json &args,
                                  std::shared_ptr<ReplyHandle> reply) {
    if (!granted_.contains(name)) {
        reply->reject(json(not_allowed_text(name)));
        return;
    }
    const std::size_t bar = name.find('|');
    const std::string plugin = name.substr(7, bar == std::string::npos ? 0 : bar - 7);
    const std::string command = bar == std::string::npos ? "" : name.substr(bar + 1);
    if (plugin == "event") {
        const auto event = args.is_object() ? args.find("event") : args.end();
        const auto id = args.is_object() ? args.find("id") : args.end();
        if (command == "listen" || command == "unlisten") {
            if (id == args.end() || !id->is_number_integer()) {
                reply->reject(json("invalid args `id` for command `" + name + "`"));
                return;
            }
            if (command == "listen") {
                if (event == args.end() || !event->is_string()) {
                    reply->reject(json("invalid args `event` for command `" + name + "`"));
                    return;
                }
                listeners_[id->get<std::int64_t>()] = event->get<std::string>();
            } else {
                listeners_.erase(id->get<std::int64_t>());
            }
            reply->resolve(nullptr);
            return;
        }
        if (command == "emit") {
            if (event == args.end() || !event->is_string()) {
                reply->reject(json("invalid args `event` for command `" + name + "`"));
                return;
            }
            const auto payload = args.find("payload");
            events_->emit(event->get<std::string>(),
                          payload != args.end() ? *payload : json(nullptr));
            reply->resolve(nullptr);
            return;
        }
    }
    const auto found = plugins_.find(plugin);
    PluginHost host{GTK_WINDOW(window_), parts_.context.identity.product_name};
    if (found == plugins_.end() || !found->second->handle(command, args, reply, host)) {
        reply->reject(json(command_not_found_text(name)));
    }
}

gboolean ShellApp::on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision,
                                    WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string_view target = uri != nullptr ? uri : "";
        // Nothing of the page's own loads another document: the main frame never leaves the
        // origin, or the window would be left with nobody to answer its close request.
        if (in_page_origin(target)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        if (!webkit_response_policy_decision_is_mime_type_supported(
                WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            webkit_policy_decision_ignore(decision); // nothing is downloaded
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

gboolean ShellApp::on_key_press(GtkWidget *widget, GdkEventKey *event, gpointer) {
    // Shortcuts follow the key's Latin character on a layout that gives another script: the
    // page, the editors and the accelerators all see the key as its Latin character.
    const guint latin = latin_keyval_of(event);
    if (latin != 0) {
        event->keyval = latin;
    }
    // The web view sees every key first; keys the page leaves alone come back from WebKit and
    // then fire the window's accelerators. TRUE always: FALSE would propagate the key again.
    GtkWindow *window = GTK_WINDOW(widget);
    if (!gtk_window_propagate_key_event(window, event) && !gtk_window_activate_key(window, event) &&
        latin != 0) {
        // GTK matches accelerators by the keys that produce them; a layout without a Latin group
        // has none.
        gtk_accel_groups_activate(
            G_OBJECT(window), latin,
            static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask()));
    }
    return TRUE;
}

gboolean ShellApp::on_delete(GtkWidget *, GdkEvent *, gpointer self) {
    static_cast<ShellApp *>(self)->request_close();
    return TRUE;
}

} // namespace

Builder &Builder::manage(AppState state) {
    state_ = std::move(state);
    return *this;
}
Builder &Builder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}
Builder &Builder::on_window_event(WindowEventHook hook) {
    window_hook_ = std::move(hook);
    return *this;
}
Builder &Builder::setup(SetupHook hook) {
    setup_hook_ = std::move(hook);
    return *this;
}
Builder &Builder::on_menu_event(MenuEventHook hook) {
    menu_hook_ = std::move(hook);
    return *this;
}
Builder &Builder::invoke_handler(CommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
}
Builder &Builder::options(ShellOptions options) {
    options_ = options;
    return *this;
}

tl::expected<std::unique_ptr<Shell>, ShellError>
Builder::build(const context::AppContext &context) {
    if (options_.injected_failure == InjectedFailure::Build) {
        return tl::unexpected(ShellError{"the shell could not be built (injected)"});
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        return tl::unexpected(ShellError{"the display could not be opened"});
    }
    auto app = std::make_unique<ShellApp>(ShellParts{
        context, std::move(state_), std::move(plugins_), std::move(window_hook_),
        std::move(setup_hook_), std::move(menu_hook_), std::move(command_handler_), options_});
    if (auto prepared = app->prepare_web_context(); !prepared) {
        return tl::unexpected(prepared.error());
    }
    return std::unique_ptr<Shell>(std::move(app));
}

} // namespace vellumax::shell
