#pragma once

#include <string>
#include <string_view>

#include "app_state/app_state.hpp"
#include "main/app_error.hpp"
#include "main/shell_interfaces.hpp"

namespace vellumax::external_cli {

/// Whether `name` is one of the four commands that run an AI tool.
[[nodiscard]] bool is_run_command(std::string_view name);

/// Starts one of the four run commands as a task on the request's run time. The task takes the
/// arguments, runs the tool on the blocking pool and answers the request when the run has ended.
void start_run_command(CommandRequest request);

/// Removes the run's entry from the process table and kills its child.
[[nodiscard]] Result<void> cancel_run(AppState &state, const std::string &run_id);

} // namespace vellumax::external_cli
