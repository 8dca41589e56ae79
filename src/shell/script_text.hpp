#pragma once

// Script text the shell hands to the web view. Every value from outside enters a script only as
// serialised JSON, never as pasted text.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace vellumax::shell {

/// The name of the script message handler the page posts its calls to.
inline constexpr std::string_view message_handler_name = "vellumax";
/// The page-side function that receives events (installed by the bridge script).
inline constexpr std::string_view event_dispatcher_name = "__vellumaxShellDispatch";

/// `value` as a JavaScript expression: its JSON text with U+2028, U+2029 and "</" escaped, and
/// every invalid UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::string json_literal(const nlohmann::json &value);

/// The JSON text of `value` with invalid UTF-8 replaced, for JSON readers.
[[nodiscard]] std::string json_text(const nlohmann::json &value);

/// The script that delivers one event to the page's listeners.
[[nodiscard]] std::string event_dispatch_script(std::string_view name,
                                                const nlohmann::json &payload);

/// The document-start script of the page: `window.vellumaxShell` and the native alert/confirm.
/// `token` marks messages that come through this script (it is not given to sub-frames).
[[nodiscard]] std::string bridge_script(std::string_view token);

} // namespace vellumax::shell
