#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace vellumax::external_cli {

/// How long the login shell's lookup may take. A profile that starts a helper keeping standard
/// output open would otherwise hold the run for as long as the helper lives.
inline constexpr std::chrono::milliseconds kLoginLookupLimit{5000};

/// Looks for the executable of `tool` ("codex" or "claude") afresh: $CODEX_BIN / $CLAUDE_BIN,
/// $LOCALAPPDATA/Vellumax/bin/<tool>.exe, three fixed folders, `which`, then the login shell's
/// `command -v`. A candidate counts when its metadata can be read (links followed). Never fails.
/// The login shell's step counts as not found after `kLoginLookupLimit`; a raised `cancel` ends
/// the search at once with nothing found.
[[nodiscard]] std::optional<std::string>
resolve_cli_binary(std::string_view tool, const process::CancelSignal *cancel = nullptr);

/// The name of the variable that names the tool's executable: "CODEX_BIN" for "codex".
[[nodiscard]] std::string binary_variable(std::string_view tool);

} // namespace vellumax::external_cli
