#pragma once

// The asynchronous run time of the application: every task, and every blocking run a task hands
// on, gets a thread of its own, so any number of tool runs proceed at once. No GTK here.

#include <cstddef>
#include <functional>
#include <memory>

#include "main/shell_interfaces.hpp"

namespace vellumax::shell {

class ThreadRuntime final : public Runtime {
public:
    ThreadRuntime();
    /// Joins the tasks that have finished and lets the ones still running go on by themselves
    /// (a tool run can last for minutes; the process is ending anyway).
    ~ThreadRuntime() override;
    ThreadRuntime(const ThreadRuntime &) = delete;
    ThreadRuntime &operator=(const ThreadRuntime &) = delete;

    /// Starts `task` on a new thread; returns at once. An exception escaping the task ends only
    /// that task. Throws std::system_error when no thread can be started.
    void spawn(std::function<void()> task) override;

    /// The number of tasks started and not yet finished.
    [[nodiscard]] std::size_t active_tasks() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vellumax::shell
