#pragma once

// The page's calls, one at a time, in the order in which they arrive: their bodies run on one
// worker thread, so that a large file or folder never holds the window, and the calls that need
// the main loop (GTK) are run there, at their place in the same order.

#include <functional>
#include <memory>
#include <thread>

namespace vellumax {

/// Where a call's work must run.
enum class RunOn { Worker, MainLoop };

class CommandQueue {
public:
    /// Hands a task to the main loop; the task runs there later, on the loop's own thread.
    using PostToMainLoop = std::function<void(std::function<void()>)>;

    explicit CommandQueue(PostToMainLoop post);
    /// Stops after the job under way (a main-loop job still waiting to run is given up) and
    /// joins the worker; jobs not begun never run.
    ~CommandQueue();
    CommandQueue(const CommandQueue &) = delete;
    CommandQueue &operator=(const CommandQueue &) = delete;

    /// Queues `job` behind every job submitted before it. Must be called on the main loop's
    /// thread: a main-loop job with nothing ahead of it then runs at once, inside this call.
    /// An exception escaping a job is dropped (each job answers its own call).
    void submit(RunOn where, std::function<void()> job);

private:
    struct State;
    static void work(const std::shared_ptr<State> &state);

    std::shared_ptr<State> state_;
    std::thread worker_;
};

} // namespace vellumax
