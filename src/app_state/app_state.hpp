#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/guarded.hpp"

namespace vellumax {

namespace external_cli {
/// The child record: an exec run's started child behind a lock of its own (defined by the runner).
struct ChildCell;
} // namespace external_cli

/// One exec run's child record, shared by the run and the process table.
using ChildRecord = std::shared_ptr<external_cli::ChildCell>;

/// The process table: the child of every exec run under way, by run identifier.
using ProcessTable = Guarded<std::unordered_map<std::string, ChildRecord>>;

/// The application's one piece of shared mutable state, owned by the shell for the process's life.
struct AppState {
    std::shared_ptr<ProcessTable> processes;

    /// A new, empty table whose lock is free and not poisoned.
    [[nodiscard]] static AppState make() { return AppState{std::make_shared<ProcessTable>()}; }
};

} // namespace vellumax
