#pragma once

#include <string>
#include <unordered_map>

#include "app_state/app_state.hpp"
#include "main/app_error.hpp"
#include "platform/guarded.hpp"
#include "platform/process.hpp"

namespace vellumax::external_cli {

/// The child record of an exec run, shared by the run and the process table.
struct ChildCell {
    explicit ChildCell(process::ChildProcess started) : child(std::move(started)) {}
    Guarded<process::ChildProcess> child;
};

using TableMap = std::unordered_map<std::string, ChildRecord>;

/// Enters `record` under `run_id`, replacing an entry that stands there. Skipped when the
/// table's lock is poisoned.
void table_insert(ProcessTable &table, const std::string &run_id, ChildRecord record);

/// Takes out whatever entry stands under `run_id`; the process is not touched. Skipped when the
/// table's lock is poisoned.
void table_remove(ProcessTable &table, const std::string &run_id);

/// With the table's lock held: takes the entry out and kills its child. ProcessNotFound when
/// there is no entry or the child's lock is poisoned (the entry stays removed).
[[nodiscard]] Result<void> remove_and_kill(TableMap &table, const std::string &run_id);

} // namespace vellumax::external_cli
