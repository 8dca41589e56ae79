#pragma once

#include <array>
#include <string_view>

#include "main/command_queue.hpp"
#include "main/shell_interfaces.hpp"

namespace vellumax {

/// The 17 commands the page may call, in the order of the command table.
inline constexpr std::array<std::string_view, 17> command_names = {
    "quit_app",          "read_file",          "write_file",         "read_dir",
    "remove_file",       "clear_dir",          "create_new_file",    "drafts_dir",
    "rebuild_menu",      "codex_config_path",  "codex_config_set",   "codex_cancel",
    "claude_cancel",     "codex_exec_stream",  "claude_exec_stream", "codex_login_stream",
    "claude_login_stream"};

/// The command handler: matches the name exactly, takes the arguments by key in table order, runs
/// the body and answers the request. Returns false, leaving the request unanswered, for a name
/// that is not one of the 17 (the shell then rejects it with "Command {} not found").
/// The four run commands are handed to the run time at once and answered when their run has ended.
[[nodiscard]] bool dispatch_command(CommandRequest request);

/// Where the shell runs the call of `name` (any name, a command or not): on the command worker,
/// or on the main loop for what acts on GTK.
[[nodiscard]] RunOn command_thread(std::string_view name);

/// The shell's rejection text for a name that is no command.
[[nodiscard]] std::string command_not_found_text(std::string_view name);

} // namespace vellumax
