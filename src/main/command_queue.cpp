#include "main/command_queue.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace vellumax {

struct CommandQueue::State {
    struct Job {
        RunOn where;
        std::function<void()> body;
    };

    explicit State(PostToMainLoop post_to_main_loop) : post(std::move(post_to_main_loop)) {}

    PostToMainLoop post;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    /// A job has been taken by the worker and is not finished.
    bool busy = false;
    bool stopping = false;
    /// Main-loop jobs of the worker that have run (or been given up), counted.
    std::uint64_t main_loop_done = 0;
};

namespace {

void run_guarded(const std::function<void()> &body) {
    try {
        body();
    } catch (...) {
        // The job answers its own call; nothing escapes into the queue.
    }
}

} // namespace

CommandQueue::CommandQueue(PostToMainLoop post)
    : state_(std::make_shared<State>(std::move(post))), worker_([state = state_] { work(state); }) {
}

CommandQueue::~CommandQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->jobs.clear();
    }
    state_->changed.notify_all();
    worker_.join();
}

void CommandQueue::submit(RunOn where, std::function<void()> job) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) {
            return;
        }
        // Only this thread adds jobs, so with nothing queued and nothing under way the job is
        // next in line and may run right here.
        if (where == RunOn::MainLoop && state_->jobs.empty() && !state_->busy) {
            state_->busy = true;
        } else {
            state_->jobs.push_back({where, std::move(job)});
            state_->changed.notify_all();
            return;
        }
    }
    run_guarded(job);
    {
        std::lock_guard lock(state_->mutex);
        state_->busy = false;
    }
    state_->changed.notify_all();
}

void CommandQueue::work(const std::shared_ptr<State> &state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        // An inline main-loop job keeps `busy` set while it runs; wait for it too.
        state->changed.wait(
            lock, [&] { return state->stopping || (!state->jobs.empty() && !state->busy); });
        if (state->stopping) {
            return;
        }
        State::Job job = std::move(state->jobs.front());
        state->jobs.pop_front();
        state->busy = true;
        if (job.where == RunOn::Worker) {
            lock.unlock();
            run_guarded(job.body);
            lock.lock();
        } else {
            const std::uint64_t ticket = state->main_loop_done + 1;
            lock.unlock();
            state->post([state, body = std::move(job.body)] {
                bool stopping = false;
                {
                    std::lock_guard check(state->mutex);
                    stopping = state->stopping;
                }
                if (!stopping) {
                    run_guarded(body);
                }
                {
                    std::lock_guard done(state->mutex);
                    ++state->main_loop_done;
                }
                state->changed.notify_all();
            });
            lock.lock();
            state->changed.wait(lock,
                                [&] { return state->stopping || state->main_loop_done >= ticket; });
            if (state->stopping) {
                return;
            }
        }
        state->busy = false;
    }
}

} // namespace vellumax
