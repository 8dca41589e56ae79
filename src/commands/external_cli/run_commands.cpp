/*
 * Turns a page call naming one of four stream commands into a background exec or login run of
 * codex or claude. The call's arguments are read at once, and an exec run is entered in the
 * process table before anything is scheduled, so a cancel can reach it. The run itself is handed
 * through a runtime task to the blocking pool. The worker answers the call when the run ends. Bad
 * arguments or a failed hand-off reject it instead, and the entered record is taken out again.
 */
#include "commands/external_cli/run_commands.hpp"

#include <exception>
#include <functional>
#include <optional>

#include "commands/external_cli/exec_run.hpp"
#include "commands/external_cli/process_table.hpp"
#include "main/command_args.hpp"

namespace vellumax::external_cli {

namespace {

// Exec runs take a prompt and enter the process table; login runs take only a run id and never do.
enum class RunKind { Exec, Login };

struct Member {
    std::string_view command;
    std::string_view tool;
    RunKind kind;
};

// find_member returns a pointer into this static array, which stays valid for the program's whole
// life, so the scheduled tasks may hold a member by reference.
constexpr Member kMembers[] = {
    {"codex_exec_stream", "codex", RunKind::Exec},
    {"claude_exec_stream", "claude", RunKind::Exec},
    {"codex_login_stream", "codex", RunKind::Login},
    {"claude_login_stream", "claude", RunKind::Login},
};

const Member *find_member(std::string_view name) {
    for (const auto &member : kMembers) {
        if (member.command == name) {
            return &member;
        }
    }
    return nullptr;
}

// Example: claude exec gives "Failed to join claude stream worker: ", codex login gives "Failed to
// join codex login worker: ".
std::string join_failure_prefix(const Member &member) {
    return "Failed to join " + std::string(member.tool) +
           (member.kind == RunKind::Exec ? " stream worker: " : " login worker: ");
}

/// Runs `worker` and turns an exception escaping it into the member's join failure.
Result<void> run_guarded(const Member &member, const std::function<Result<void>()> &worker) {
    const std::string task = std::string(member.command) + " worker";
    try {
        return worker();
    } catch (const std::exception &failure) {
        return fail(AppError::command(join_failure_prefix(member) + "task `" + task +
                                      "` failed: " + failure.what()));
    } catch (...) {
        return fail(AppError::command(join_failure_prefix(member) + "task `" + task + "` failed"));
    }
}

// A successful run resolves with null; a failure rejects with the error's JSON form.
void answer(ReplyHandle &reply, Result<void> result) {
    if (result) {
        reply.resolve(nullptr);
    } else {
        reply.reject(std::move(result.error()).to_json());
    }
}

struct ExecInputs {
    std::shared_ptr<ProcessTable> processes;
    std::shared_ptr<EventSink> window;
    std::string prompt;
    std::optional<std::string> cwd;
    std::string run_id;
    std::optional<std::string> model;
    std::optional<StringMap> config;
    /// The run's record, entered in the table when the call arrived.
    ChildRecord entered;
};

/// Takes the exec arguments in table order; the first failure is the rejection text.
tl::expected<ExecInputs, std::string> take_exec_inputs(const CommandRequest &request) {
    // Arguments are read in this order, and the first missing or mistyped one ends the reading: a
    // payload lacking both prompt and runId is rejected for prompt.
    const CommandArgs args(request.name, request.payload);
    ExecInputs inputs;
    inputs.processes = request.state->processes;
    inputs.window = request.window;
    auto prompt = args.required_string("prompt");
    if (!prompt) {
        return tl::unexpected(std::move(prompt.error()));
    }
    inputs.prompt = std::move(*prompt);
    auto cwd = args.optional_string("cwd");
    if (!cwd) {
        return tl::unexpected(std::move(cwd.error()));
    }
    inputs.cwd = std::move(*cwd);
    auto run_id = args.required_string("runId");
    if (!run_id) {
        return tl::unexpected(std::move(run_id.error()));
    }
    inputs.run_id = std::move(*run_id);
    auto model = args.optional_string("model");
    if (!model) {
        return tl::unexpected(std::move(model.error()));
    }
    inputs.model = std::move(*model);
    auto config = args.optional_map("config");
    if (!config) {
        return tl::unexpected(std::move(config.error()));
    }
    inputs.config = std::move(*config);
    return inputs;
}

Result<void> exec_worker(std::string_view tool, const ExecInputs &in) {
    return run_exec_stream(in.processes, in.window, std::string(tool), in.prompt, in.cwd, in.run_id,
                           in.model, in.config, in.entered);
}

Result<void> login_worker(std::string_view tool, const std::shared_ptr<EventSink> &window,
                          const std::string &run_id) {
    return run_login_stream(window, std::string(tool), run_id);
}

/// The worker of a login command, or the rejection text of its argument.
tl::expected<std::function<Result<void>()>, std::string> login_task(const Member &member,
                                                                    const CommandRequest &request) {
    const CommandArgs args(request.name, request.payload);
    auto run_id = args.required_string("runId");
    if (!run_id) {
        return tl::unexpected(std::move(run_id.error()));
    }
    // Captures copies only, so the worker outlives the request; tool views a string in the static
    // member table.
    return [tool = member.tool, window = request.window, id = std::move(*run_id)] {
        return login_worker(tool, window, id);
    };
}

/// Starts a task of the run time that hands `worker` to the pool for blocking work; the worker
/// answers the call when the run has ended. `abandon` undoes what was prepared for a worker that
/// never runs.
void start_task(const Member &member, const CommandRequest &request,
                std::function<Result<void>()> worker, std::function<void()> abandon) {
    auto reply = request.reply;
    AppHandle *app = request.app;
    app->runtime().spawn(
        [&member, app, reply, worker = std::move(worker), abandon = std::move(abandon)]() mutable {
            try {
                // The worker moves into the inner task, which settles the reply once the run ends.
                app->runtime().spawn([&member, worker = std::move(worker), reply] {
                    answer(*reply, run_guarded(member, worker));
                });
            } catch (...) {
                // Takes the exec run's entry back out before the rejection, so the table holds no
                // record for a run that will never start.
                abandon();
                // throw; inside the lambda rethrows the exception this catch is handling, so
                // run_guarded turns it into the same join-failure text a throwing worker would
                // give.
                answer(*reply, run_guarded(member, []() -> Result<void> { throw; }));
            }
        });
}

} // namespace

bool is_run_command(std::string_view name) {
    return find_member(name) != nullptr;
}

void start_run_command(CommandRequest request) {
    const Member *member = find_member(request.name);
    if (member == nullptr) {
        request.reply->reject(nlohmann::json("Command " + request.name + " not found"));
        return;
    }
    // The arguments are taken, and an exec run entered in the table, before the next page call
    // is handled: a cancel sent right after the start then always finds the run.
    std::function<Result<void>()> worker;
    ChildRecord entered;
    std::shared_ptr<ProcessTable> processes;
    std::string run_id;
    // Only exec runs enter the table; for a login run, processes, run_id and entered stay empty.
    if (member->kind == RunKind::Exec) {
        auto inputs = take_exec_inputs(request);
        if (!inputs) {
            request.reply->reject(nlohmann::json(std::move(inputs.error())));
            return;
        }
        processes = inputs->processes;
        run_id = inputs->run_id;
        // inputs keeps a copy of entered, so the table, the worker and the abandon step all share
        // one record.
        entered = enter_run(*processes, run_id);
        inputs->entered = entered;
        worker = [tool = member->tool, in = std::move(*inputs)] { return exec_worker(tool, in); };
    } else {
        auto task = login_task(*member, request);
        if (!task) {
            request.reply->reject(nlohmann::json(std::move(task.error())));
            return;
        }
        worker = std::move(*task);
    }
    // Removes only this record, through table_remove_own; for a login run entered is null and it
    // does nothing.
    auto abandon = [processes, run_id, entered] {
        if (entered) {
            table_remove_own(*processes, run_id, entered);
        }
    };
    // Covers a throw while scheduling the outer task; the catch inside start_task covers the
    // hand-off to the pool.
    try {
        start_task(*member, request, std::move(worker), abandon);
    } catch (...) {
        abandon();
        answer(*request.reply, run_guarded(*member, []() -> Result<void> { throw; }));
    }
}

} // namespace vellumax::external_cli
