#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellumax::external_cli {

/// Looks for the executable of `tool` ("codex" or "claude") afresh: $CODEX_BIN / $CLAUDE_BIN,
/// $LOCALAPPDATA/Vellumax/bin/<tool>.exe, three fixed folders, `which`, then the login shell's
/// `command -v`. A candidate counts when its metadata can be read (links followed). Never fails.
[[nodiscard]] std::optional<std::string> resolve_cli_binary(std::string_view tool);

/// The name of the variable that names the tool's executable: "CODEX_BIN" for "codex".
[[nodiscard]] std::string binary_variable(std::string_view tool);

} // namespace vellumax::external_cli
