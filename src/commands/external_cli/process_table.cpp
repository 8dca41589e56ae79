/*
 * Keeps the table of exec runs by run id, through which a cancel or the application's end reaches
 * a run's child. Each removal moves the record out under the table's lock and lets it go once that
 * lock is released. Cancelling takes the table's lock and then the child's. table_remove takes
 * whatever stands under an id, while table_remove_own takes only the caller's own record, so a run
 * that never started leaves a newer entry alone.
 */
#include "commands/external_cli/process_table.hpp"

#include "commands/external_cli/run_commands.hpp"

namespace vellumax::external_cli {

void table_insert(ProcessTable &table, const std::string &run_id, ChildRecord record) {
    ChildRecord replaced;
    {
        auto guard = table.lock();
        if (guard.poisoned()) {
            return;
        }
        auto &slot = (*guard)[run_id];
        replaced = std::exchange(slot, std::move(record));
    }
    // The earlier record, if any, is released outside the lock.
}

void table_remove(ProcessTable &table, const std::string &run_id) {
    ChildRecord removed;
    {
        auto guard = table.lock();
        if (guard.poisoned()) {
            return;
        }
        const auto found = guard->find(run_id);
        if (found != guard->end()) {
            removed = std::move(found->second);
            guard->erase(found);
        }
    }
}

void table_remove_own(ProcessTable &table, const std::string &run_id, const ChildRecord &record) {
    ChildRecord removed;
    {
        auto guard = table.lock();
        if (guard.poisoned()) {
            return;
        }
        const auto found = guard->find(run_id);
        // Pointers are compared, not contents: a record entered later under the same id is a
        // different pointer and stays.
        if (found != guard->end() && found->second == record) {
            removed = std::move(found->second);
            guard->erase(found);
        }
    }
}

void kill_all_runs(ProcessTable &table) {
    auto guard = table.lock();
    for (auto &[run_id, record] : *guard) {
        auto child = record->child.lock();
        // Raised under the child's lock, so a run not yet started sees it before spawning and
        // starts nothing.
        record->cancel.raise();
        child->kill();
    }
}

Result<void> remove_and_kill(TableMap &table, const std::string &run_id) {
    const auto found = table.find(run_id);
    if (found == table.end()) {
        return fail(AppError::process_not_found(run_id));
    }
    ChildRecord record = std::move(found->second);
    // Erased before the child's lock is taken, so a poisoned child still leaves the run out of the
    // table.
    table.erase(found);
    auto child = record->child.lock();
    if (child.poisoned()) {
        return fail(AppError::process_not_found(run_id));
    }
    // A run still looking for its tool stops, and starts nothing; a started child is killed.
    record->cancel.raise();
    child->kill();
    return {};
}

Result<void> cancel_run(AppState &state, const std::string &run_id) {
    auto table = state.processes->lock();
    if (table.poisoned()) {
        return fail(AppError::process_not_found(run_id));
    }
    return remove_and_kill(*table, run_id);
}

} // namespace vellumax::external_cli
