#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "shell/main_loop.hpp"

namespace vellumax::shell {
namespace {

// Tasks that keep coming (each posts the next, as reader threads that never pause would) must
// not keep the loop's other sources from running: a timer, and the drawing of the window,
// whose priority is below that of the posted tasks.
TEST(MainLoop, OtherSourcesRunWhileTasksKeepComing) {
    constexpr int kChain = 400;
    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    struct Seen {
        int tasks_done = 0;
        int done_at_timer = -1;
        int done_at_draw = -1;
        std::vector<int> order;
    } seen;

    std::function<void()> step = [&] {
        seen.order.push_back(seen.tasks_done);
        ++seen.tasks_done;
        std::this_thread::sleep_for(std::chrono::microseconds(200)); // 80 ms in all
        if (seen.tasks_done < kChain) {
            post_to_main_loop(step);
        } else {
            g_main_loop_quit(loop);
        }
    };
    g_timeout_add(
        1,
        +[](gpointer data) -> gboolean {
            auto *s = static_cast<Seen *>(data);
            s->done_at_timer = s->tasks_done;
            return G_SOURCE_REMOVE;
        },
        &seen);
    constexpr int kRedrawPriority = G_PRIORITY_HIGH_IDLE + 20; // GDK's
    g_idle_add_full(
        kRedrawPriority,
        +[](gpointer data) -> gboolean {
            auto *s = static_cast<Seen *>(data);
            s->done_at_draw = s->tasks_done;
            return G_SOURCE_REMOVE;
        },
        &seen, nullptr);
    post_to_main_loop(step);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);

    EXPECT_GE(seen.done_at_timer, 0);
    EXPECT_LT(seen.done_at_timer, kChain);
    EXPECT_GE(seen.done_at_draw, 0);
    EXPECT_LT(seen.done_at_draw, kChain);
    ASSERT_EQ(seen.order.size(), static_cast<std::size_t>(kChain));
    for (int i = 0; i < kChain; ++i) {
        ASSERT_EQ(seen.order[static_cast<std::size_t>(i)], i);
    }
}

// Tasks posted from several threads all run, each thread's in the order it posted them.
TEST(MainLoop, TasksOfEachThreadRunInTheirOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    std::vector<std::vector<int>> seen(kThreads);
    int total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                post_to_main_loop([&, t, i] {
                    seen[static_cast<std::size_t>(t)].push_back(i);
                    if (++total == kThreads * kPerThread) {
                        g_main_loop_quit(loop);
                    }
                });
            }
        });
    }
    g_main_loop_run(loop);
    for (auto &thread : threads) {
        thread.join();
    }
    g_main_loop_unref(loop);
    for (const auto &one : seen) {
        ASSERT_EQ(one.size(), static_cast<std::size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) {
            ASSERT_EQ(one[static_cast<std::size_t>(i)], i);
        }
    }
}

} // namespace
} // namespace vellumax::shell
