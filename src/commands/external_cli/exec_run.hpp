#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_state/app_state.hpp"
#include "main/app_error.hpp"
#include "main/command_args.hpp"
#include "main/shell_interfaces.hpp"

namespace vellumax::external_cli {

/// The arguments an exec run hands the tool after its program name. The prompt comes last,
/// after "--", so a prompt that begins with "-" is never read as an option.
[[nodiscard]] std::vector<std::string> exec_arguments(const std::string &prompt,
                                                      const std::optional<std::string> &model,
                                                      const std::optional<StringMap> &config);

/// Enters a new record for a run whose child has not started yet under `run_id`, so that a cancel
/// from now on reaches the run. Done when the page's call arrives, before the run's worker starts.
[[nodiscard]] ChildRecord enter_run(ProcessTable &processes, const std::string &run_id);

/// One exec run of `tool`: starts it, streams its output, enters it in the process table for
/// cancellation, and sends the completion event before it returns. Blocks until the run ends.
/// `entered` is the run's record from `enter_run`; without one the run enters its own. A run
/// cancelled before its child started starts none and ends as a cancelled run.
[[nodiscard]] Result<void>
run_exec_stream(std::shared_ptr<ProcessTable> processes, std::shared_ptr<EventSink> window,
                const std::string &tool, const std::string &prompt,
                const std::optional<std::string> &cwd, const std::string &run_id,
                const std::optional<std::string> &model, const std::optional<StringMap> &config,
                ChildRecord entered = nullptr);

/// One login run of `tool` ("<tool> login"); never in the process table. Blocks until it ends.
[[nodiscard]] Result<void> run_login_stream(std::shared_ptr<EventSink> window,
                                            const std::string &tool, const std::string &run_id);

} // namespace vellumax::external_cli
