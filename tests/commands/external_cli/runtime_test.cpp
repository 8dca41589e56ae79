#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

// The shell's folder is not part of the core library, and this run time needs no GTK: it is
// compiled into the unit tests directly.
#include "shell/runtime.cpp"

namespace vellumax::shell {
namespace {

struct Latch {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    void arrive() {
        std::lock_guard lock(mutex);
        ++count;
        changed.notify_all();
    }
    void wait_for(int n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return count >= n; });
    }
};

TEST(ThreadRuntime, RunsTasksAtOnceAndSurvivesAThrowingTask) {
    ThreadRuntime runtime;
    Latch all_started;
    Latch release;
    constexpr int kTasks = 40;
    for (int i = 0; i < kTasks; ++i) {
        runtime.spawn([&] {
            all_started.arrive();
            // Every task waits for the others: only a run time that runs them together finishes.
            all_started.wait_for(kTasks);
            release.arrive();
        });
    }
    runtime.spawn([] { throw std::runtime_error("escaped"); });
    release.wait_for(kTasks);
    Latch after;
    runtime.spawn([&] { after.arrive(); });
    after.wait_for(1);
}

TEST(ThreadRuntime, FinishedTasksAreNotCountedAsActive) {
    ThreadRuntime runtime;
    Latch done;
    for (int i = 0; i < 10; ++i) {
        runtime.spawn([&] { done.arrive(); });
    }
    done.wait_for(10);
    // The epilogue of each task runs after its body; wait for it without timing assumptions.
    while (runtime.active_tasks() != 0) {
        std::this_thread::yield();
    }
    EXPECT_EQ(runtime.active_tasks(), 0u);
}

TEST(ThreadRuntime, ADestroyedRunTimeLetsRunningTasksFinish) {
    auto finished = std::make_shared<Latch>();
    auto gate = std::make_shared<Latch>();
    {
        ThreadRuntime runtime;
        runtime.spawn([finished, gate] {
            gate->wait_for(1);
            finished->arrive();
        });
    }
    gate->arrive();
    finished->wait_for(1);
}

} // namespace
} // namespace vellumax::shell
