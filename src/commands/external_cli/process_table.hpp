#pragma once

#include <string>
#include <unordered_map>

#include "app_state/app_state.hpp"
#include "main/app_error.hpp"
#include "platform/guarded.hpp"
#include "platform/process.hpp"

namespace vellumax::external_cli {

/// The child record of an exec run, shared by the run and the process table. A run enters its
/// record before it looks for its tool, so that a cancel that comes before the start is not
/// lost: the cancel raises `cancel` under the child's lock, and the run starts no child once it
/// is raised (it checks under the same lock, and starts the child while holding it).
struct ChildCell {
    /// A run whose child has not started yet.
    ChildCell() = default;
    explicit ChildCell(process::ChildProcess started) : child(std::move(started)) {}
    Guarded<process::ChildProcess> child;
    process::CancelSignal cancel;
};

using TableMap = std::unordered_map<std::string, ChildRecord>;

/// Enters `record` under `run_id`, replacing an entry that stands there. Skipped when the
/// table's lock is poisoned.
void table_insert(ProcessTable &table, const std::string &run_id, ChildRecord record);

/// Takes out whatever entry stands under `run_id`; the process is not touched. Skipped when the
/// table's lock is poisoned.
void table_remove(ProcessTable &table, const std::string &run_id);

/// Takes out the entry under `run_id` only when it is `record` (a run that never started its
/// child leaves another run's entry alone).
void table_remove_own(ProcessTable &table, const std::string &run_id, const ChildRecord &record);

/// Cancels every run of the table and kills every child in it; for the application's end.
void kill_all_runs(ProcessTable &table);

/// With the table's lock held: takes the entry out and kills its child. ProcessNotFound when
/// there is no entry or the child's lock is poisoned (the entry stays removed).
[[nodiscard]] Result<void> remove_and_kill(TableMap &table, const std::string &run_id);

} // namespace vellumax::external_cli
