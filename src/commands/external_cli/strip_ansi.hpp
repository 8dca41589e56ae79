#pragma once

#include <string>
#include <string_view>

namespace vellumax::external_cli {

/// Cleans one line of tool output: removes terminal escape sequences, control sequences,
/// operating-system commands and control strings (as an ECMA-48 parser sees them, starting fresh
/// for every line), and every C0 and C1 control character except the line feed and the tab. Works
/// on code points; a byte that is not part of valid UTF-8 is dropped.
[[nodiscard]] std::string strip_ansi(std::string_view line);

} // namespace vellumax::external_cli
