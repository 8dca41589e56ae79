/*
 * Carries events from producer threads to one consumer through a single deque guarded by one
 * mutex, while each stream's undelivered bytes are counted in its own StreamState. emit builds the
 * script text outside the lock, then waits on taken_ while its stream is at the bound. take
 * removes events in order and notifies taken_, which releases both bounded producers and flushes.
 * armed_ remembers that the consumer found the queue empty, so only the first emit after that
 * calls wake, and close ends every wait.
 */
#include "shell/event_queue.hpp"

#include <utility>

namespace vellumax::shell {

// Counters guarded by the queue's mutex; a flush is complete once taken equals emitted.
struct EventQueue::StreamState {
    std::size_t waiting_bytes = 0;
    std::uint64_t emitted = 0;
    std::uint64_t taken = 0;
};

class EventQueue::Stream final : public EventStream {
public:
    explicit Stream(std::shared_ptr<EventQueue> queue)
        : queue_(std::move(queue)), state_(std::make_shared<StreamState>()) {}
    void emit(const std::string &name, const nlohmann::json &payload) override {
        queue_->emit(state_, name, payload);
    }
    void flush() override { queue_->flush(state_); }

private:
    std::shared_ptr<EventQueue> queue_;
    std::shared_ptr<StreamState> state_;
};

std::shared_ptr<EventQueue> EventQueue::create(std::size_t stream_bound,
                                               std::function<void()> wake) {
    return std::shared_ptr<EventQueue>(new EventQueue(stream_bound, std::move(wake)));
}

EventQueue::EventQueue(std::size_t stream_bound, std::function<void()> wake)
    : stream_bound_(stream_bound), wake_(std::move(wake)) {}

std::shared_ptr<EventStream> EventQueue::open_stream() {
    // shared_from_this needs the queue to be owned by a shared_ptr, which create guarantees; every
    // stream then keeps the queue alive.
    return std::make_shared<Stream>(shared_from_this());
}

void EventQueue::emit(const std::shared_ptr<StreamState> &stream, const std::string &name,
                      const nlohmann::json &payload) {
    // The script text is made here, on the producer's thread, so the main loop only joins it.
    PendingEvent event{name, json_literal(nlohmann::json(name)), json_literal(payload)};
    const std::size_t size = event.name_literal.size() + event.payload_literal.size();
    bool wake = false;
    {
        std::unique_lock lock(mutex_);
        // The bound is checked before adding, so one event can carry a stream past it: with 4 MiB
        // - 1 waiting, a 1 MiB event still goes in.
        if (stream->waiting_bytes >= stream_bound_ && !closed_) {
            ++blocked_;
            taken_.wait(lock, [&] { return closed_ || stream->waiting_bytes < stream_bound_; });
            --blocked_;
        }
        if (closed_) {
            return;
        }
        stream->waiting_bytes += size;
        ++stream->emitted;
        waiting_bytes_ += size;
        entries_.push_back({std::move(event), stream});
        // Clearing armed_ means later emits do not wake again until a take finds the queue empty.
        wake = std::exchange(armed_, false);
    }
    if (wake && wake_) {
        wake_();
    }
}

void EventQueue::flush(const std::shared_ptr<StreamState> &stream) {
    std::unique_lock lock(mutex_);
    if (closed_ || stream->taken == stream->emitted) {
        return;
    }
    ++blocked_;
    taken_.wait(lock, [&] { return closed_ || stream->taken == stream->emitted; });
    --blocked_;
}

std::vector<PendingEvent> EventQueue::take(std::size_t max_bytes) {
    std::vector<PendingEvent> batch;
    {
        std::lock_guard lock(mutex_);
        std::size_t bytes = 0;
        while (!entries_.empty()) {
            Entry &entry = entries_.front();
            const std::size_t size =
                entry.event.name_literal.size() + entry.event.payload_literal.size();
            // The first event is always taken, even above max_bytes, so an oversized event cannot
            // stall the queue.
            if (!batch.empty() && bytes + size > max_bytes) {
                break;
            }
            bytes += size;
            entry.stream->waiting_bytes -= size;
            ++entry.stream->taken;
            waiting_bytes_ -= size;
            batch.push_back(std::move(entry.event));
            entries_.pop_front();
        }
        // Arming under the lock means an emit that follows at once sees armed_ and calls wake.
        if (batch.empty()) {
            armed_ = true;
            return batch;
        }
    }
    taken_.notify_all();
    return batch;
}

void EventQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // The streams' counters are left as they are; waits end through closed_ instead.
        entries_.clear();
        waiting_bytes_ = 0;
    }
    taken_.notify_all();
}

std::size_t EventQueue::blocked() const {
    std::lock_guard lock(mutex_);
    return blocked_;
}

std::size_t EventQueue::waiting_bytes() const {
    std::lock_guard lock(mutex_);
    return waiting_bytes_;
}

} // namespace vellumax::shell
