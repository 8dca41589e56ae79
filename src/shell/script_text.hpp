#pragma once

// Script text the shell hands to the web view. Every value from outside enters a script only as
// serialised JSON, never as pasted text.

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

namespace vellumax::shell {

/// The name of the script message handler the page posts its calls to.
inline constexpr std::string_view message_handler_name = "vellumax";
/// The page-side function that receives events (installed by the bridge script).
inline constexpr std::string_view event_dispatcher_name = "__vellumaxShellDispatch";
/// The page-side function that receives a batch of events, each as if dispatched alone.
inline constexpr std::string_view event_batch_dispatcher_name = "__vellumaxShellDispatchBatch";

/// One event as script text: its name, and its name and payload as JavaScript expressions.
struct PendingEvent {
    std::string name;
    std::string name_literal;
    std::string payload_literal;
};

/// `value` as a JavaScript expression: its JSON text with U+2028, U+2029 and "</" escaped, and
/// every invalid UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::string json_literal(const nlohmann::json &value);

/// The JSON text of `value` with invalid UTF-8 replaced, for JSON readers.
[[nodiscard]] std::string json_text(const nlohmann::json &value);

/// The script that delivers one event to the page's listeners.
[[nodiscard]] std::string event_dispatch_script(std::string_view name,
                                                const nlohmann::json &payload);

/// `events` as the JSON text of one array: name, payload, name, payload, ...
[[nodiscard]] std::string event_batch_json(std::span<const PendingEvent> events);

/// The body of the function that delivers a batch, its JSON text given as the argument `batch`:
/// each event, in order, to every listener of its name. A string handed to the script engine as
/// it is and read by JSON.parse costs the page far less than a script of the same size. Returns
/// the milliseconds the page spent on it.
inline constexpr std::string_view event_batch_function_body =
    "const start = performance.now();"
    "if (window.__vellumaxShellDispatchBatch) "
    "window.__vellumaxShellDispatchBatch(JSON.parse(batch));"
    "return performance.now() - start;";

/// The document-start script of the page: `window.vellumaxShell` and the native alert/confirm.
/// `token` marks messages that come through this script (it is not given to sub-frames).
[[nodiscard]] std::string bridge_script(std::string_view token);

} // namespace vellumax::shell
