// FIXME: placeholder bodies until the codex configuration commands land.
#include "config/codex_config.hpp"

namespace vellumax::config {
Result<std::string> codex_config_path() { return fail(AppError::command("codex_config_path is not available yet")); }
Result<void> codex_config_set(const std::string&, const std::string&) {
    return fail(AppError::command("codex_config_set is not available yet"));
}
bool is_toml_literal(std::string_view) { return false; }
} // namespace vellumax::config
