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

/// One exec run of `tool`: starts it, streams its output, enters it in the process table for
/// cancellation, and sends the completion event before it returns. Blocks until the run ends.
[[nodiscard]] Result<void>
run_exec_stream(std::shared_ptr<ProcessTable> processes, std::shared_ptr<EventSink> window,
                const std::string &tool, const std::string &prompt,
                const std::optional<std::string> &cwd, const std::string &run_id,
                const std::optional<std::string> &model, const std::optional<StringMap> &config);

/// One login run of `tool` ("<tool> login"); never in the process table. Blocks until it ends.
[[nodiscard]] Result<void> run_login_stream(std::shared_ptr<EventSink> window,
                                            const std::string &tool, const std::string &run_id);

} // namespace vellumax::external_cli
