// FIXME: placeholder bodies until the AI command-line runner lands.
#include "commands/external_cli/run_commands.hpp"

namespace vellumax::external_cli {
// True for exactly the four stream command names, compared whole; anything else, a prefix
// included, gives false.
bool is_run_command(std::string_view name) {
    return name == "codex_exec_stream" || name == "claude_exec_stream" || name == "codex_login_stream" ||
           name == "claude_login_stream";
}
// Rejects every call by its name; nothing starts.
void start_run_command(CommandRequest request) {
    request.reply->reject(AppError::command(request.name + " is not available yet").to_json());
}
// Every cancel fails as not found.
Result<void> cancel_run(AppState&, const std::string& run_id) { return fail(AppError::process_not_found(run_id)); }
} // namespace vellumax::external_cli
