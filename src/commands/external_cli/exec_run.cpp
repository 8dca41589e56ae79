#include "commands/external_cli/exec_run.hpp"

#include <thread>

#include "commands/external_cli/cli_locator.hpp"
#include "commands/external_cli/output_readers.hpp"
#include "commands/external_cli/process_table.hpp"
#include "platform/process.hpp"

namespace vellumax::external_cli {

namespace {

/// A reader thread that is joined by the run, or let go when the run is abandoned: the reader
/// holds its own references to everything it uses, so it may finish by itself.
class ReaderThread {
public:
    ReaderThread() = default;
    template <class F> explicit ReaderThread(F &&body) : thread_(std::forward<F>(body)) {}
    ReaderThread(ReaderThread &&) noexcept = default;
    ReaderThread &operator=(ReaderThread &&) noexcept = default;
    ReaderThread(const ReaderThread &) = delete;
    ReaderThread &operator=(const ReaderThread &) = delete;
    ~ReaderThread() {
        if (thread_.joinable()) {
            thread_.detach();
        }
    }
    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    std::thread thread_;
};

struct Readers {
    ReaderThread out;
    ReaderThread err;
    void join() {
        out.join();
        err.join();
    }
};

ReaderThread start_stdout_reader(UniqueFd pipe, const SharedOutput &buffer,
                                 const std::string &run_id, const std::string &tool,
                                 const std::shared_ptr<EventSink> &window) {
    return ReaderThread(
        [pipe = std::move(pipe), buffer, run_id, event = tool + "-stream", window]() mutable {
            stream_stdout(std::move(pipe), std::move(buffer), std::move(run_id), std::move(event),
                          std::move(window));
        });
}

ReaderThread start_stderr_reader(UniqueFd pipe, const SharedOutput &buffer) {
    return ReaderThread([pipe = std::move(pipe), buffer]() mutable {
        collect_stderr(std::move(pipe), std::move(buffer));
    });
}

void send_completion(EventSink &window, const std::string &tool, const std::string &run_id, bool ok,
                     std::string text) {
    nlohmann::json payload = {{"runId", run_id}, {"ok", ok}};
    payload[ok ? "output" : "error"] = std::move(text);
    try {
        window.emit(tool + "-complete", payload);
    } catch (...) {
        // A lost completion event does not change the run's result.
    }
}

/// Ends and reaps a child whose run is being abandoned because a reader could not start.
class AbandonGuard {
public:
    AbandonGuard(ProcessTable *table, std::string run_id, ChildCell &cell)
        : table_(table), run_id_(std::move(run_id)), cell_(cell),
          exceptions_(std::uncaught_exceptions()) {}
    AbandonGuard(const AbandonGuard &) = delete;
    AbandonGuard &operator=(const AbandonGuard &) = delete;
    ~AbandonGuard() {
        if (std::uncaught_exceptions() <= exceptions_) {
            return;
        }
        if (table_ != nullptr) {
            table_remove(*table_, run_id_);
        }
        pid_t pid = -1;
        {
            auto child = cell_.child.lock();
            child->kill();
            pid = child->pid();
        }
        if (process::wait_until_exited(pid)) {
            auto child = cell_.child.lock();
            (void)child->reap();
        }
    }

private:
    ProcessTable *table_;
    std::string run_id_;
    ChildCell &cell_;
    int exceptions_;
};

/// Waits for the child without holding its lock, then reaps it under the lock.
Result<process::ExitStatus> wait_for_child(ChildCell &cell) {
    pid_t pid = -1;
    {
        auto child = cell.child.lock();
        if (child.poisoned()) {
            return fail(AppError::command("poisoned lock: another task failed inside"));
        }
        pid = child->pid();
    }
    if (auto waited = process::wait_until_exited(pid); !waited) {
        return fail(std::move(waited.error()));
    }
    auto child = cell.child.lock();
    return child->reap();
}

/// The program to start for a found executable. A found name without a folder part lies in the
/// working folder, where the program search of the start would not look.
std::string program_for(const std::string &found) {
    return found.find('/') == std::string::npos ? "./" + found : found;
}

} // namespace

std::vector<std::string> exec_arguments(const std::string &prompt,
                                        const std::optional<std::string> &model,
                                        const std::optional<StringMap> &config) {
    std::vector<std::string> args = {"exec", "--skip-git-repo-check"};
    if (model) {
        args.emplace_back("--model");
        args.push_back(*model);
    }
    if (config) {
        for (const auto &[key, value] : *config) {
            args.emplace_back("-c");
            args.push_back(key + "=" + value);
        }
    }
    args.emplace_back("--");
    args.push_back(prompt);
    return args;
}

ChildRecord enter_run(ProcessTable &processes, const std::string &run_id) {
    auto record = std::make_shared<ChildCell>();
    table_insert(processes, run_id, record);
    return record;
}

Result<void> run_exec_stream(std::shared_ptr<ProcessTable> processes,
                             std::shared_ptr<EventSink> window, const std::string &tool,
                             const std::string &prompt, const std::optional<std::string> &cwd,
                             const std::string &run_id, const std::optional<std::string> &model,
                             const std::optional<StringMap> &config, ChildRecord entered) {
    ChildRecord record = entered ? std::move(entered) : enter_run(*processes, run_id);
    process::SpawnSpec spec;
    const auto found = resolve_cli_binary(tool, &record->cancel);
    spec.program = found ? program_for(*found) : tool;
    spec.args = exec_arguments(prompt, model, config);
    spec.cwd = cwd;
    spec.stdin_mode = process::Stdin::Inherit;

    bool cancelled = false;
    std::optional<AppError> not_started;
    {
        // Started under the child's lock: a cancel either comes first and nothing starts, or
        // comes after and finds the child to kill. The table is touched only once the lock is
        // released, since a cancel takes the table's lock before the child's.
        auto child = record->child.lock();
        if (child.poisoned()) {
            not_started = AppError::command("poisoned lock: another task failed inside");
        } else if (record->cancel.raised()) {
            cancelled = true;
        } else if (auto started = process::spawn_piped(spec); !started) {
            not_started = std::move(started.error());
        } else {
            *child = std::move(*started);
        }
    }
    if (not_started) {
        table_remove_own(*processes, run_id, record);
        return fail(std::move(*not_started));
    }
    if (cancelled) {
        // Ends as a cancelled run does: its entry removed, a failed completion, a failed call.
        table_remove(*processes, run_id);
        send_completion(*window, tool, run_id, false, std::string());
        return fail(AppError::command(tool + " exec failed"));
    }
    AbandonGuard abandon(processes.get(), run_id, *record);

    auto buffer = std::make_shared<Guarded<RunOutputBuffer>>();
    Readers readers;
    {
        UniqueFd pipe;
        if (auto child = record->child.lock(); !child.poisoned()) {
            pipe = child->take_stdout();
        }
        if (pipe) {
            readers.out = start_stdout_reader(std::move(pipe), buffer, run_id, tool, window);
        }
    }
    {
        UniqueFd pipe;
        if (auto child = record->child.lock(); !child.poisoned()) {
            pipe = child->take_stderr();
        }
        if (pipe) {
            readers.err = start_stderr_reader(std::move(pipe), buffer);
        }
    }

    auto status = wait_for_child(*record);
    if (!status) {
        return fail(std::move(status.error()));
    }
    readers.join();
    table_remove(*processes, run_id);
    const bool ok = status->success();
    send_completion(*window, tool, run_id, ok, copy_output(*buffer));
    if (!ok) {
        return fail(AppError::command(tool + " exec failed"));
    }
    return {};
}

Result<void> run_login_stream(std::shared_ptr<EventSink> window, const std::string &tool,
                              const std::string &run_id) {
    process::SpawnSpec spec;
    if (auto found = resolve_cli_binary(tool)) {
        spec.program = program_for(*found);
        spec.args = {"login"};
    } else {
        spec.program = process::login_shell();
        spec.args = {"-lc", tool + " login"};
    }
    spec.stdin_mode = process::Stdin::Inherit;

    auto started = process::spawn_piped(spec);
    if (!started) {
        return fail(std::move(started.error()));
    }
    // The login child is the run's alone; the cell only gives the abandon path one shape.
    ChildCell cell(std::move(*started));
    AbandonGuard abandon(nullptr, run_id, cell);

    auto buffer = std::make_shared<Guarded<RunOutputBuffer>>();
    Readers readers;
    {
        UniqueFd pipe = cell.child.lock()->take_stdout();
        readers.out = start_stdout_reader(std::move(pipe), buffer, run_id, tool, window);
    }
    {
        UniqueFd pipe = cell.child.lock()->take_stderr();
        readers.err = start_stderr_reader(std::move(pipe), buffer);
    }

    auto status = wait_for_child(cell);
    if (!status) {
        return fail(std::move(status.error()));
    }
    readers.join();
    const bool ok = status->success();
    send_completion(*window, tool, run_id, ok, copy_output(*buffer));
    if (!ok) {
        return fail(AppError::command(tool + " login failed"));
    }
    return {};
}

} // namespace vellumax::external_cli
