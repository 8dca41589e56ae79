/*
 * Routes each known page call to its body and answers its reply handle. `dispatch_command` filters
 * unknown names and hands the run commands to external_cli. Every other call goes through
 * `run_body`, which splits off `read_file` so its bytes reach `resolve_utf8` undecoded; all
 * remaining bodies go through `run_json_body` and `to_reply`. Argument getters are unwrapped by
 * `take`, which throws `ArgumentFailure`, so the first bad argument skips the body and becomes the
 * rejection text. `command_thread` separately tells the queue which calls need the main loop.
 */
#include "main/dispatcher.hpp"

#include <algorithm>
#include <variant>

#include "app_state/app_state.hpp"
#include "commands/external_cli/run_commands.hpp"
#include "commands/file_system/file_system.hpp"
#include "config/codex_config.hpp"
#include "main/app_error.hpp"
#include "main/command_args.hpp"
#include "main/write_file.hpp"
#include "menu/menu.hpp"

namespace vellumax {

namespace {

using nlohmann::json;

/// What a body gives back: the reply value or its error.
using Reply = Result<json>;

/// A file's bytes, undecoded: the reply handle decodes them (or has the page do it).
struct Utf8Bytes {
    // The file's bytes as read, which may not be valid UTF-8.
    std::string bytes;
};

// A void success becomes JSON null, any other value is converted through nlohmann's json
// constructor, and an error passes through unchanged.
template <class T> Reply to_reply(Result<T> result) {
    if (!result) {
        return fail(std::move(result.error()));
    }
    if constexpr (std::is_void_v<T>) {
        return json(nullptr);
    } else {
        return json(std::move(*result));
    }
}

/// An argument failure ends the call before the body runs.
struct ArgumentFailure {
    std::string text;
};

// Throwing lets a body take several arguments as plain values. They are taken in the order
// written, so `write_file` with neither key reports only `path`.
template <class T> T take(CommandArgs::Taken<T> taken) {
    if (!taken) {
        throw ArgumentFailure{std::move(taken.error())};
    }
    return std::move(*taken);
}

using Outcome = Result<std::variant<json, Utf8Bytes>>;

Reply run_json_body(const CommandRequest &request);

Outcome run_body(const CommandRequest &request) {
    if (request.name == "read_file") {
        const CommandArgs args(request.name, request.payload);
        // The reply handle decodes these bytes or passes them to the page to decode.
        auto bytes = file_system::read_file_bytes(take(args.required_string("path")));
        if (!bytes) {
            return fail(std::move(bytes.error()));
        }
        return Utf8Bytes{std::move(*bytes)};
    }
    auto reply = run_json_body(request);
    if (!reply) {
        return fail(std::move(reply.error()));
    }
    return std::move(*reply);
}

Reply run_json_body(const CommandRequest &request) {
    const CommandArgs args(request.name, request.payload);
    const std::string& name = request.name;

    // Only asks the loop to exit and answers null; `command_thread` places this call on the main
    // loop.
    if (name == "quit_app") {
        request.app->exit(0);
        return json(nullptr);
    }
    if (name == "write_file") {
        auto path = take(args.required_string("path"));
        auto content = take(args.required_string("content"));
        return to_reply(write_file(path, content));
    }
    if (name == "read_dir") {
        return to_reply(file_system::read_dir(take(args.required_string("path"))));
    }
    if (name == "remove_file") {
        return to_reply(file_system::remove_file(take(args.required_string("path"))));
    }
    if (name == "clear_dir") {
        return to_reply(file_system::clear_dir(take(args.required_string("path"))));
    }
    if (name == "create_new_file") {
        return to_reply(file_system::create_new_file());
    }
    if (name == "drafts_dir") {
        return to_reply(file_system::drafts_dir());
    }
    if (name == "rebuild_menu") {
        return to_reply(menu::rebuild_menu(*request.app, take(args.required_map("labels"))));
    }
    if (name == "codex_config_path") {
        return to_reply(config::codex_config_path());
    }
    if (name == "codex_config_set") {
        auto key = take(args.required_string("key"));
        auto value = take(args.required_string("value"));
        return to_reply(config::codex_config_set(key, value));
    }
    // codex_cancel and claude_cancel: one table serves both tools.
    return to_reply(external_cli::cancel_run(*request.state, take(args.required_string("runId"))));
}

} // namespace

RunOn command_thread(std::string_view name) {
    // Both act on the GTK application: the menu bar, and the loop's exit.
    return name == "rebuild_menu" || name == "quit_app" ? RunOn::MainLoop : RunOn::Worker;
}

std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

bool dispatch_command(CommandRequest request) {
    // Checked first because `run_json_body` ends by treating any name it has not matched as a
    // cancel. A command added to the table without its own branch would therefore run
    // `cancel_run`.
    const auto known = std::find(command_names.begin(), command_names.end(), request.name);
    if (known == command_names.end()) {
        return false;
    }
    // Returns before the try: the run answers this request itself once it has ended, not here.
    if (external_cli::is_run_command(request.name)) {
        external_cli::start_run_command(std::move(request));
        return true;
    }
    // Only `ArgumentFailure` is caught here; any other exception leaves `dispatch_command` with
    // the request unanswered.
    try {
        Outcome reply = run_body(request);
        // Bytes go to `resolve_utf8`, a JSON value to `resolve`, and an error to `reject` with the
        // AppError's display text as a JSON string.
        if (reply && std::holds_alternative<Utf8Bytes>(*reply)) {
            request.reply->resolve_utf8(std::move(std::get<Utf8Bytes>(*reply).bytes));
        } else if (reply) {
            request.reply->resolve(std::move(std::get<json>(*reply)));
        } else {
            request.reply->reject(std::move(reply.error()).to_json());
        }
    } catch (ArgumentFailure& failure) {
        // The first argument that fails ends the call; no body has run.
        request.reply->reject(json(std::move(failure.text)));
    }
    return true;
}

} // namespace vellumax
