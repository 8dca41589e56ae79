// The dialog facility: native file choosers for "open" and "save", and message and confirmation
// boxes for the page's alert and confirm. The boxes are non-modal and answer through their
// "response" signal, so no nested main loop runs while one is shown. Page text is shown as plain
// text, never as a format or as markup.
//
// Test mode (VELLUMAX_TEST_DIALOG_DIR): no dialog is shown. Every request is appended as one JSON
// line {"kind": "open"|"save"|"message"|"confirm", "options": {...}} to <dir>/requests.jsonl.
// "message" is answered at once. The others take their answer from <dir>/answers.json, an object
// of queues {"open": [..], "save": [..], "confirm": [..]}: the first element of the kind's queue is
// removed and is the answer (a path, a list of paths, null, or for confirm true, false or null for
// a box dismissed without either button). While the kind's queue is empty or the file is missing,
// the request stays pending and the file is read again every 50 ms, so a test can keep a
// confirmation open.

#include <gtk/gtk.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/dialog_answers.hpp"
#include "shell/gtk_ptr.hpp"
#include "shell/shell.hpp"

namespace vellumax::shell {

namespace {

using nlohmann::json;

std::string string_option(const json &options, const char *key) {
    const auto it = options.find(key);
    return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool bool_option(const json &options, const char *key) {
    const auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
}

/// "*.[tT][xX][tT]": GTK 3 patterns are case-sensitive.
std::string extension_pattern(const std::string &extension) {
    if (extension == "*") {
        return "*";
    }
    std::string pattern = "*.";
    for (const char c : extension) {
        const auto lower = static_cast<char>(g_ascii_tolower(c));
        const auto upper = static_cast<char>(g_ascii_toupper(c));
        if (lower == upper) {
            pattern += c == '[' || c == ']' || c == '*' || c == '?' ? std::string("[") + c + "]"
                                                                    : std::string(1, c);
        } else {
            pattern += std::string("[") + lower + upper + "]";
        }
    }
    return pattern;
}

void add_filters(GtkFileChooser *chooser, const json &options) {
    const auto filters = options.find("filters");
    if (filters == options.end() || !filters->is_array()) {
        return;
    }
    for (const auto &filter : *filters) {
        if (!filter.is_object()) {
            continue;
        }
        GtkFileFilter *gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, string_option(filter, "name").c_str());
        const auto extensions = filter.find("extensions");
        if (extensions != filter.end() && extensions->is_array()) {
            for (const auto &extension : *extensions) {
                if (extension.is_string()) {
                    gtk_file_filter_add_pattern(
                        gtk_filter, extension_pattern(extension.get<std::string>()).c_str());
                }
            }
        }
        gtk_file_chooser_add_filter(chooser, gtk_filter); // takes the floating reference
    }
}

void apply_default_path(GtkFileChooser *chooser, const std::string &default_path,
                        GtkFileChooserAction action) {
    if (default_path.empty()) {
        return;
    }
    std::error_code ignored;
    const std::filesystem::path path(default_path);
    if (std::filesystem::is_directory(path, ignored)) {
        gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
        return;
    }
    if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), ignored)) {
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    }
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    }
}

json chosen_paths(GtkFileChooser *chooser, bool multiple) {
    if (!multiple) {
        const GCharPtr name(gtk_file_chooser_get_filename(chooser));
        return name ? json(std::string(name.get())) : json(nullptr);
    }
    json paths = json::array();
    GSList *names = gtk_file_chooser_get_filenames(chooser);
    for (GSList *item = names; item != nullptr; item = item->next) {
        paths.push_back(std::string(static_cast<char *>(item->data)));
    }
    g_slist_free_full(names, g_free);
    return paths;
}

struct ChooserCall {
    GtkFileChooserNative *dialog;
    std::shared_ptr<ReplyHandle> reply;
    bool multiple;
};

void on_chooser_response(GtkNativeDialog *dialog, gint response, gpointer data) {
    auto *call = static_cast<ChooserCall *>(data);
    call->reply->resolve(response == GTK_RESPONSE_ACCEPT
                             ? chosen_paths(GTK_FILE_CHOOSER(dialog), call->multiple)
                             : json(nullptr));
    // Released once the signal emission has finished.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer pointer) -> gboolean {
            auto *finished = static_cast<ChooserCall *>(pointer);
            g_object_unref(finished->dialog);
            delete finished;
            return G_SOURCE_REMOVE;
        },
        call, nullptr);
}

void show_chooser(const json &options, bool save, std::shared_ptr<ReplyHandle> reply,
                  PluginHost &host) {
    const bool directory = !save && bool_option(options, "directory");
    const bool multiple = !save && bool_option(options, "multiple");
    const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title = string_option(options, "title");
    if (title.empty()) {
        title = save ? "Save File" : directory ? "Open Folder" : "Open File";
    }
    GtkFileChooserNative *dialog = gtk_file_chooser_native_new(title.c_str(), host.window, action,
                                                               save ? "_Save" : "_Open", "_Cancel");
    auto *chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, save ? TRUE : FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!directory) {
        add_filters(chooser, options);
    }
    apply_default_path(chooser, string_option(options, "defaultPath"), action);
    auto *call = new ChooserCall{dialog, std::move(reply), multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), call);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

struct BoxCall {
    std::shared_ptr<ReplyHandle> reply; // null for a message box: nobody waits for it
};

void on_box_response(GtkDialog *dialog, gint response, gpointer data) {
    auto *call = static_cast<BoxCall *>(data);
    if (call->reply) {
        // Escape and the window's close box are neither answer: the caller can tell them apart.
        call->reply->resolve(response == GTK_RESPONSE_OK       ? json(true)
                             : response == GTK_RESPONSE_CANCEL ? json(false)
                                                               : json(nullptr));
    }
    delete call;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_box(const std::string &text, bool confirm, bool ok_default,
              std::shared_ptr<ReplyHandle> reply, PluginHost &host) {
    GtkWidget *dialog = gtk_message_dialog_new(host.window, GTK_DIALOG_DESTROY_WITH_PARENT,
                                               confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                               confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
                                               "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(host.product_name).c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
    auto *call = new BoxCall{confirm ? std::move(reply) : nullptr};
    g_signal_connect(dialog, "response", G_CALLBACK(on_box_response), call);
    if (confirm && ok_default) {
        // Enter answers OK: the focus would otherwise land on the first button, Cancel.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        if (GtkWidget *ok =
                gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK)) {
            gtk_widget_grab_focus(ok);
        }
    }
    gtk_widget_show(dialog);
}

/// Requests of the test mode that wait for an answer, looked at again every 50 ms.
class PendingAnswers {
public:
    explicit PendingAnswers(DialogAnswers answers) : answers_(std::move(answers)) {}

    void ask(std::string kind, std::shared_ptr<ReplyHandle> reply) {
        waiting_.push_back({std::move(kind), std::move(reply)});
        answer_waiting();
        if (!waiting_.empty() && timer_ == 0) {
            timer_ = g_timeout_add(50, &PendingAnswers::tick, this);
        }
    }
    [[nodiscard]] const DialogAnswers &answers() const { return answers_; }

private:
    struct Waiting {
        std::string kind;
        std::shared_ptr<ReplyHandle> reply;
    };

    /// Answers, in order, every waiting request whose kind has an answer queued.
    void answer_waiting() {
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (auto answer = answers_.take(it->kind)) {
                it->reply->resolve(std::move(*answer));
                it = waiting_.erase(it);
            } else {
                ++it;
            }
        }
    }

    static gboolean tick(gpointer self_pointer) {
        auto *self = static_cast<PendingAnswers *>(self_pointer);
        self->answer_waiting();
        if (self->waiting_.empty()) {
            self->timer_ = 0;
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    DialogAnswers answers_;
    std::deque<Waiting> waiting_;
    guint timer_ = 0;
};

class DialogPlugin final : public Plugin {
public:
    DialogPlugin() {
        if (auto answers = DialogAnswers::from_environment()) {
            test_mode_.emplace(std::move(*answers));
        }
    }

    [[nodiscard]] std::string_view name() const override { return "dialog"; }

    bool handle(std::string_view command, const json &args, std::shared_ptr<ReplyHandle> reply,
                PluginHost &host) override {
        if (command == "open" || command == "save") {
            const auto found = args.is_object() ? args.find("options") : args.end();
            const json options =
                found != args.end() && found->is_object() ? *found : json::object();
            if (test_mode_) {
                test_mode_->answers().record(command, options);
                test_mode_->ask(std::string(command), std::move(reply));
            } else {
                show_chooser(options, command == "save", std::move(reply), host);
            }
            return true;
        }
        if (command == "message" || command == "confirm") {
            const auto found = args.is_object() ? args.find("message") : args.end();
            std::string text;
            if (found != args.end()) {
                text = found->is_string() ? found->get<std::string>() : found->dump();
            }
            const bool confirm = command == "confirm";
            const bool ok_default = confirm && args.is_object() && bool_option(args, "okDefault");
            if (test_mode_) {
                json recorded{{"message", text}};
                if (ok_default) {
                    recorded["okDefault"] = true;
                }
                test_mode_->answers().record(command, recorded);
                if (confirm) {
                    test_mode_->ask("confirm", std::move(reply));
                } else {
                    reply->resolve(nullptr);
                }
                return true;
            }
            if (!confirm) {
                // A message box is not waited for.
                reply->resolve(nullptr);
            }
            show_box(text, confirm, ok_default, std::move(reply), host);
            return true;
        }
        return false;
    }

private:
    std::optional<PendingAnswers> test_mode_;
};

} // namespace

std::unique_ptr<Plugin> make_dialog_plugin() {
    return std::make_unique<DialogPlugin>();
}

} // namespace vellumax::shell
