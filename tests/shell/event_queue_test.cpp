/*
 * Checks `EventQueue`, which gathers events from many streams for one consumer. Each stream keeps
 * its waiting bytes under the bound given to `create`; `emit` blocks while its stream is full.
 * `take` returns a batch up to a byte limit in emit order across streams, and this frees room for
 * blocked producers. `flush` waits until all of its stream's events have been taken. `close`
 * releases every waiter and drops later events. The callback passed to `create` is the wake signal
 * for the consumer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/event_queue.hpp"

namespace vellumax::shell {
namespace {

using nlohmann::json;

/// Polls `done` until it holds; a generous limit only keeps a broken build from hanging.
template <class F> bool eventually(F done) {
    // Waits at most about twenty seconds in 1 ms steps, then checks once more.
    for (int i = 0; i < 20000; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

json line(int n) {
    return json{{"runId", "r"}, {"channel", "stdout"}, {"data", std::to_string(n) + "\n"}};
}

std::vector<PendingEvent> take_all(EventQueue &queue) {
    std::vector<PendingEvent> all;
    for (;;) {
        // Takes 1 MiB batches until one comes back empty.
        auto batch = queue.take(1 << 20);
        if (batch.empty()) {
            return all;
        }
        for (auto &event : batch) {
            all.push_back(std::move(event));
        }
    }
}

TEST(EventQueue, AFullStreamBlocksItsProducerUntilThePageTakes) {
    // Numbers 100 to 399 all have three digits, so every event below has the same size: the
    // payload literal plus the name literal. The bound allows ten of them.
    const std::size_t one = json_literal(line(100)).size() + json_literal(json("e")).size();
    auto queue = EventQueue::create(one * 10, nullptr);
    auto stream = queue->open_stream();
    std::atomic<int> emitted{0};
    std::thread producer([&] {
        for (int i = 100; i < 400; ++i) {
            stream->emit("e", line(i));
            emitted.fetch_add(1);
        }
    });
    // `blocked` counts threads waiting inside the queue; here that is the producer at its eleventh
    // emit.
    ASSERT_TRUE(eventually([&] { return queue->blocked() == 1; }));
    // The bound holds: ten events waiting and the producer stopped at the eleventh.
    EXPECT_EQ(emitted.load(), 10);
    EXPECT_LE(queue->waiting_bytes(), one * 10);

    std::vector<std::string> seen;
    while (seen.size() < 300) {
        // Takes about three events at a time; the producer refills as room frees, so the waiting
        // bytes stay within eleven events.
        for (const auto &event : queue->take(one * 3)) {
            seen.push_back(event.payload_literal);
        }
        EXPECT_LE(queue->waiting_bytes(), one * 11);
    }
    producer.join();
    for (int i = 0; i < 300; ++i) {
        // All 300 payloads must arrive in emit order.
        ASSERT_EQ(seen[static_cast<std::size_t>(i)], json_literal(line(100 + i))) << i;
    }
}

TEST(EventQueue, StreamsAreBoundedApartAndKeepOneOrder) {
    // An event larger than the bound still passes into an empty stream, so a 1-byte bound lets
    // each stream hold exactly one event.
    auto queue = EventQueue::create(1, nullptr); // every stream holds one event at most
    auto full = queue->open_stream();
    auto other = queue->open_stream();
    full->emit("a", 1);
    std::thread blocked([&] { full->emit("a", 2); });
    ASSERT_TRUE(eventually([&] { return queue->blocked() == 1; }));
    // A full stream does not stop another one.
    other->emit("b", 3);
    // This take frees `full`; its second event is added only afterwards. The join makes sure it is
    // waiting before `take_all`.
    const auto first = queue->take(1 << 20);
    blocked.join();
    const auto second = take_all(*queue);
    ASSERT_EQ(first.size(), 2U);
    EXPECT_EQ(first[0].name + first[0].payload_literal, "a1");
    EXPECT_EQ(first[1].name + first[1].payload_literal, "b3");
    ASSERT_EQ(second.size(), 1U);
    EXPECT_EQ(second[0].payload_literal, "2");
}

TEST(EventQueue, AnEventLargerThanTheBoundStillPasses) {
    auto queue = EventQueue::create(16, nullptr);
    auto stream = queue->open_stream();
    const std::string big(1000, 'x');
    stream->emit("codex-complete", json{{"output", big}});
    // A byte limit below one event's size still returns that event.
    const auto batch = queue->take(8); // a batch always takes one event, whatever its size
    ASSERT_EQ(batch.size(), 1U);
    EXPECT_NE(batch[0].payload_literal.find(big), std::string::npos);
}

TEST(EventQueue, FlushReturnsOnceEveryEventOfTheStreamIsTaken) {
    auto queue = EventQueue::create(1 << 20, nullptr);
    auto stream = queue->open_stream();
    auto other = queue->open_stream();
    // With nothing waiting, `flush` returns at once.
    stream->flush(); // nothing sent: at once
    stream->emit("e", 1);
    stream->emit("e", 2);
    other->emit("e", 3);
    std::atomic<bool> flushed{false};
    std::thread waiter([&] {
        stream->flush();
        flushed = true;
    });
    // The waiting flusher counts as blocked.
    ASSERT_TRUE(eventually([&] { return queue->blocked() == 1; }));
    EXPECT_FALSE(flushed.load());
    // A 1-byte limit takes one event per call, in emit order, so the stream's second event is
    // still waiting.
    EXPECT_EQ(queue->take(1).size(), 1U);
    EXPECT_FALSE(flushed.load());
    EXPECT_EQ(queue->take(1).size(), 1U); // the stream's last event: the flush ends
    waiter.join();
    EXPECT_TRUE(flushed.load());
    // The other stream's event is still waiting after the flush returned.
    EXPECT_GT(queue->waiting_bytes(), 0U); // the other stream's event did not hold it up
}

TEST(EventQueue, WakesTheConsumerOnceAfterItFoundTheQueueEmpty) {
    std::atomic<int> wakes{0};
    // The callback counts wakes; the first event into an empty queue wakes the consumer.
    auto queue = EventQueue::create(1 << 20, [&] { wakes.fetch_add(1); });
    auto stream = queue->open_stream();
    stream->emit("e", 1);
    stream->emit("e", 2);
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(queue->take(1).size(), 1U);
    stream->emit("e", 3); // the consumer has not found the queue empty yet: no wake
    EXPECT_EQ(wakes.load(), 1);
    // The empty batch that ends `take_all` counts as finding the queue empty, so the next emit
    // wakes the consumer again.
    EXPECT_EQ(take_all(*queue).size(), 2U);
    stream->emit("e", 4);
    EXPECT_EQ(wakes.load(), 2);
}

TEST(EventQueue, CloseReleasesBlockedProducersAndFlushes) {
    auto queue = EventQueue::create(1, nullptr);
    auto stream = queue->open_stream();
    stream->emit("e", 1);
    std::thread producer([&] { stream->emit("e", 2); });
    std::thread flusher([&] { stream->flush(); });
    // The producer and the flusher are both waiting when the queue closes.
    ASSERT_TRUE(eventually([&] { return queue->blocked() == 2; }));
    queue->close();
    producer.join();
    flusher.join();
    stream->emit("e", 3); // dropped, without blocking
    stream->flush();
    // After close, nothing is delivered, not even the event queued before it.
    EXPECT_TRUE(queue->take(1 << 20).empty());
}

} // namespace
} // namespace vellumax::shell
