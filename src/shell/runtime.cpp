#include "shell/runtime.hpp"

#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vellumax::shell {

struct ThreadRuntime::State {
    std::mutex mutex;
    std::uint64_t next_id = 0;
    std::unordered_map<std::uint64_t, std::thread> running;
    /// Threads whose task is done; joined at the next spawn, so none lingers unjoined for long.
    std::vector<std::thread> finished;
};

ThreadRuntime::ThreadRuntime() : state_(std::make_shared<State>()) {}

ThreadRuntime::~ThreadRuntime() {
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(state_->mutex);
        finished.swap(state_->finished);
        for (auto &[id, thread] : state_->running) {
            // Each still-running thread holds its own reference to the state.
            thread.detach();
        }
        state_->running.clear();
    }
    for (auto &thread : finished) {
        thread.join();
    }
}

void ThreadRuntime::spawn(std::function<void()> task) {
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(state_->mutex);
        const std::uint64_t id = state_->next_id;
        // Started before anything else changes, so a failure to start leaves the state as it was.
        std::thread thread([state = state_, id, task = std::move(task)] {
            try {
                task();
            } catch (...) {
                // A task answers its own call; a failure escaping it must not end the process.
            }
            std::lock_guard done(state->mutex);
            const auto self = state->running.find(id);
            if (self != state->running.end()) {
                state->finished.push_back(std::move(self->second));
                state->running.erase(self);
            }
        });
        ++state_->next_id;
        state_->running.emplace(id, std::move(thread));
        finished.swap(state_->finished);
    }
    for (auto &old : finished) {
        old.join();
    }
}

std::size_t ThreadRuntime::active_tasks() const {
    std::lock_guard lock(state_->mutex);
    return state_->running.size();
}

} // namespace vellumax::shell
