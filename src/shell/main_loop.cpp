#include "shell/main_loop.hpp"

#include <glib.h>

#include <deque>
#include <mutex>
#include <utility>

namespace vellumax::shell {

namespace {

// One queue keeps replies and events in the order in which they were posted, whatever thread
// posted them; one idle source drains it.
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
        for (;;) {
            std::deque<std::function<void()>> batch;
            {
                std::lock_guard lock(self->mutex_);
                if (self->tasks_.empty()) {
                    self->scheduled_ = false;
                    return G_SOURCE_REMOVE;
                }
                batch.swap(self->tasks_);
            }
            for (auto &task : batch) {
                task();
            }
        }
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
