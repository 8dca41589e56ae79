#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "main/command_queue.hpp"

namespace vellumax {
namespace {

using namespace std::chrono_literals;

/// The main loop, played by the test's own thread: posted tasks run when the test drains them.
class FakeMainLoop {
public:
    void post(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        changed_.notify_all();
    }
    /// Runs posted tasks on this thread until `done` holds (or a generous limit passes).
    bool run_until(const std::function<bool()> &done) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                if (!changed_.wait_until(lock,
                                         std::min(end, std::chrono::steady_clock::now() + 10ms),
                                         [&] { return !tasks_.empty(); })) {
                    if (std::chrono::steady_clock::now() >= end) {
                        return false;
                    }
                    continue;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
};

/// What the jobs did, in the order they did it, and on which thread.
class Log {
public:
    void add(const std::string &entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        threads_.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
    std::vector<std::thread::id> threads_;
};

TEST(CommandQueue, JobsRunOneAtATimeInSubmitOrderOnTheirThreads) {
    FakeMainLoop loop;
    Log log;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    {
        CommandQueue queue([&](std::function<void()> task) { loop.post(std::move(task)); });
        // A slow worker job first, so that the main-loop jobs behind it must wait for it; a
        // listen must not overtake the run that follows it, nor a write the read behind it.
        const std::vector<std::pair<RunOn, std::string>> jobs = {
            {RunOn::Worker, "write (slow)"}, {RunOn::MainLoop, "listen"},
            {RunOn::Worker, "run"},          {RunOn::Worker, "read"},
            {RunOn::MainLoop, "menu"},       {RunOn::MainLoop, "dialog"},
            {RunOn::Worker, "list"}};
        for (const auto &[where, label] : jobs) {
            queue.submit(where, [&, label] {
                if (running.fetch_add(1) != 0) {
                    overlapped = true;
                }
                if (label == "write (slow)") {
                    std::this_thread::sleep_for(50ms);
                }
                log.add(label);
                running.fetch_sub(1);
            });
        }
        ASSERT_TRUE(loop.run_until([&] { return log.size() == jobs.size(); }));
        EXPECT_EQ(log.entries(), (std::vector<std::string>{"write (slow)", "listen", "run", "read",
                                                           "menu", "dialog", "list"}));
        EXPECT_FALSE(overlapped);
        const auto main_thread = std::this_thread::get_id();
        const auto threads = log.threads();
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            SCOPED_TRACE(jobs[i].second);
            EXPECT_EQ(threads[i] == main_thread, jobs[i].first == RunOn::MainLoop);
        }
    }
}

TEST(CommandQueue, MainLoopJobWithNothingAheadRunsAtOnce) {
    FakeMainLoop loop;
    CommandQueue queue([&](std::function<void()> task) { loop.post(std::move(task)); });
    bool ran = false;
    queue.submit(RunOn::MainLoop, [&] { ran = true; });
    // No main-loop turn was needed: a listen stands before the call that submitted it returns.
    EXPECT_TRUE(ran);
}

TEST(CommandQueue, FailingJobDoesNotStopTheJobsBehindIt) {
    FakeMainLoop loop;
    Log log;
    CommandQueue queue([&](std::function<void()> task) { loop.post(std::move(task)); });
    queue.submit(RunOn::Worker, [] { throw std::runtime_error("worker job failed"); });
    queue.submit(RunOn::MainLoop, [] { throw std::runtime_error("main-loop job failed"); });
    queue.submit(RunOn::Worker, [&] { log.add("after"); });
    ASSERT_TRUE(loop.run_until([&] { return log.size() == 1; }));
}

TEST(CommandQueue, GoingAwayWhileAMainLoopJobWaitsNeitherHangsNorRunsLaterJobs) {
    std::vector<std::function<void()>> never_run;
    std::atomic<bool> later_ran{false};
    std::atomic<bool> first_started{false};
    {
        CommandQueue queue(
            [&](std::function<void()> task) { never_run.push_back(std::move(task)); });
        queue.submit(RunOn::Worker, [&] {
            first_started = true;
            std::this_thread::sleep_for(20ms);
        });
        queue.submit(RunOn::MainLoop, [] {});
        queue.submit(RunOn::Worker, [&] { later_ran = true; });
        while (!first_started) {
            std::this_thread::yield();
        }
    }
    EXPECT_FALSE(later_ran);
    // A task the loop runs after the queue has gone does nothing harmful.
    for (auto &task : never_run) {
        task();
    }
}

} // namespace
} // namespace vellumax
