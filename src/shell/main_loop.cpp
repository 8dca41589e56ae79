#include "shell/main_loop.hpp"

#include <glib.h>

#include <deque>
#include <mutex>
#include <utility>

namespace vellumax::shell {

namespace {

// Work of one dispatch before the loop gets control back: a frame's time at most, so input and
// drawing go on even while other threads post without pause.
constexpr gint64 kSliceMicroseconds = 8000;

// One queue keeps the posted tasks in the order in which they were posted, whatever thread
// posted them; one idle source at a time drains it.
class MainLoopQueue {
public:
    void post(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        if (!scheduled_) {
            scheduled_ = true;
            g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoopQueue::drain, this, nullptr);
        }
    }

private:
    static gboolean drain(gpointer self_pointer) {
        auto *self = static_cast<MainLoopQueue *>(self_pointer);
        const gint64 deadline = g_get_monotonic_time() + kSliceMicroseconds;
        do {
            std::function<void()> task;
            {
                std::lock_guard lock(self->mutex_);
                if (self->tasks_.empty()) {
                    self->scheduled_ = false;
                    return G_SOURCE_REMOVE;
                }
                task = std::move(self->tasks_.front());
                self->tasks_.pop_front();
            }
            task();
        } while (g_get_monotonic_time() < deadline);
        // The rest waits behind what else is ready (input, timers, drawing): a
        // source of the default priority that stays ready would keep them from running.
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &MainLoopQueue::drain, self, nullptr);
        return G_SOURCE_REMOVE;
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool scheduled_ = false;
};

MainLoopQueue &queue() {
    // Never destroyed: worker threads may still post while the process ends.
    static auto *instance = new MainLoopQueue();
    return *instance;
}

} // namespace

void post_to_main_loop(std::function<void()> task) {
    queue().post(std::move(task));
}

} // namespace vellumax::shell
