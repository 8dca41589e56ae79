#pragma once

// The run events on their way to the page. No GTK here: the main loop takes batches from the
// queue and hands them to the web view; producers are the runs' reader threads.

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "main/shell_interfaces.hpp"
#include "shell/script_text.hpp"

namespace vellumax::shell {

/// A bound of 4 MiB of script text per stream: a few MiB, and a batch is far smaller.
inline constexpr std::size_t default_stream_bound = std::size_t{4} << 20;

/// One first-in first-out queue for the events of every stream, so that events keep their order
/// of emission; each stream's share of it is bounded. Producers block in `emit` while their
/// stream's undelivered text has reached the bound; the consumer takes batches.
class EventQueue : public std::enable_shared_from_this<EventQueue> {
public:
    /// `wake` is called (on a producer's thread, with no lock held) when an event arrives while
    /// the consumer has found the queue empty; the consumer then calls `take` again.
    static std::shared_ptr<EventQueue> create(std::size_t stream_bound, std::function<void()> wake);

    [[nodiscard]] std::shared_ptr<EventStream> open_stream();

    /// The oldest events, up to `max_bytes` of script text but at least one. When none is
    /// waiting, returns nothing and arms the wake-up for the next event.
    [[nodiscard]] std::vector<PendingEvent> take(std::size_t max_bytes);

    /// Releases every blocked producer and every flush; later events are dropped.
    void close();

    /// Producers and flushes blocked at this moment (for tests).
    [[nodiscard]] std::size_t blocked() const;
    /// Script text waiting in the queue (for tests and benchmarks).
    [[nodiscard]] std::size_t waiting_bytes() const;

    struct StreamState;

private:
    EventQueue(std::size_t stream_bound, std::function<void()> wake);
    class Stream;
    struct Entry {
        PendingEvent event;
        std::shared_ptr<StreamState> stream;
    };

    void emit(const std::shared_ptr<StreamState> &stream, const std::string &name,
              const nlohmann::json &payload);
    void flush(const std::shared_ptr<StreamState> &stream);

    const std::size_t stream_bound_;
    const std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::condition_variable taken_;
    std::deque<Entry> entries_;
    std::size_t waiting_bytes_ = 0;
    std::size_t blocked_ = 0;
    bool armed_ = true;
    bool closed_ = false;
};

} // namespace vellumax::shell
