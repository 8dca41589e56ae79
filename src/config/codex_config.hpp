#pragma once

#include <string>
#include <string_view>

#include "main/app_error.hpp"

namespace vellumax::config {

/// The path of the `codex` tool's config.toml; creates its folder.
[[nodiscard]] Result<std::string> codex_config_path();
/// Sets one key of config.toml, rewriting the file line by line.
[[nodiscard]] Result<void> codex_config_set(const std::string& key, const std::string& value);
/// Whether the value, trimmed, is written bare (without quotes).
[[nodiscard]] bool is_toml_literal(std::string_view value);

} // namespace vellumax::config
