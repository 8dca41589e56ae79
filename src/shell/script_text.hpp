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

/// The one script that delivers `events` in their order, each to every listener of its name.
[[nodiscard]] std::string event_batch_script(std::span<const PendingEvent> events);

/// The document-start script of the page: `window.vellumaxShell` and the native alert/confirm.
/// `token` marks messages that come through this script (it is not given to sub-frames).
[[nodiscard]] std::string bridge_script(std::string_view token);

} // namespace vellumax::shell
