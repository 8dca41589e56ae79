// How a run's events meet a shell that delivers them later than they are emitted, as the real one
// does: replies are not queued behind events, so a run must wait for its completion to be
// delivered before it answers; a reader whose events wait must not stop the other stream.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app_state/app_state.hpp"
#include "commands/external_cli/exec_run.hpp"
#include "commands/external_cli/run_commands.hpp"
#include "commands/external_cli/run_fixture.hpp"
#include "main/dispatcher.hpp"
#include "support/fake_shell.hpp"

namespace vellumax::external_cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Entry;
using testing::ScopedEnv;
using testing::Timeline;

/// A page that takes its events one by one, a little later, on a thread of its own. Events wait
/// in one queue; `hold()` stops the page from taking them until `release()`.
class LatePage : public EventSink, public std::enable_shared_from_this<LatePage> {
public:
    explicit LatePage(std::shared_ptr<Timeline> timeline)
        : timeline_(std::move(timeline)), thread_([this] { take_events(); }) {}
    ~LatePage() override {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    LatePage(const LatePage &) = delete;
    LatePage &operator=(const LatePage &) = delete;

    void emit(const std::string &name, const json &payload) override { push(name, payload); }
    std::shared_ptr<EventStream> open_stream() override {
        return std::make_shared<Stream>(shared_from_this());
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }

private:
    class Stream final : public EventStream {
    public:
        explicit Stream(std::shared_ptr<LatePage> page) : page_(std::move(page)) {}
        void emit(const std::string &name, const json &payload) override {
            last_ = page_->push(name, payload);
        }
        void flush() override { page_->wait_taken(last_); }

    private:
        std::shared_ptr<LatePage> page_;
        std::uint64_t last_ = 0;
    };

    std::uint64_t push(const std::string &name, const json &payload) {
        std::lock_guard lock(mutex_);
        queue_.push_back({Entry::Event, name, payload});
        changed_.notify_all();
        return ++pushed_;
    }
    void wait_taken(std::uint64_t number) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return taken_ >= number; });
    }
    void take_events() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return ended_ || (!held_ && !queue_.empty()); });
            if (ended_) {
                return;
            }
            Entry entry = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            timeline_->add(std::move(entry));
            lock.lock();
            ++taken_;
            changed_.notify_all();
        }
    }

    std::shared_ptr<Timeline> timeline_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry> queue_;
    std::uint64_t pushed_ = 0;
    std::uint64_t taken_ = 0;
    bool held_ = false;
    bool ended_ = false;
    std::thread thread_;
};

class EventDelivery : public testing::RunFixture {};

// Every stream event of a run, then its completion, then the reply: also when the page takes
// the events later than the run emits them.
TEST_F(EventDelivery, TheReplyComesAfterTheCompletionHasReachedThePage) {
    struct Case {
        const char *command;
        const char *prompt;
        std::vector<std::string> stream;
        Entry::Kind reply;
    };
    const Case cases[] = {
        {"codex_exec_stream", "lines", {"one\n", "two\n"}, Entry::Resolved},
        {"claude_exec_stream", "exit2", {"partial\n"}, Entry::Rejected},
        {"codex_login_stream", "ignored", {}, Entry::Resolved},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        auto timeline = std::make_shared<Timeline>();
        auto page = std::make_shared<LatePage>(timeline);
        ASSERT_TRUE(testing::dispatch_on_timeline(timeline, app_, state_, c.command,
                                                  json{{"prompt", c.prompt}, {"runId", "late"}},
                                                  page));
        const auto reply = timeline->wait_reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->kind, c.reply);
        const auto entries = timeline->entries();
        std::vector<std::string> stream;
        std::size_t at = 0;
        for (; at < entries.size() && entries[at].name.ends_with("-stream"); ++at) {
            stream.push_back(entries[at].value.at("data"));
        }
        if (std::string(c.command) != "codex_login_stream") {
            EXPECT_EQ(stream, c.stream);
        }
        ASSERT_LT(at + 1, entries.size());
        EXPECT_TRUE(entries[at].name.ends_with("-complete")) << entries[at].name;
        EXPECT_EQ(entries[at + 1].kind, c.reply);
        EXPECT_EQ(entries.size(), at + 2);
    }
}

// While the page takes none of a run's events (its reader then waits, and with it the tool's
// standard output), the tool's standard error is still read: a tool that fills it is not stuck.
TEST_F(EventDelivery, StandardErrorIsReadWhileStreamEventsWait) {
    const fs::path dir =
        fs::temp_directory_path() / ("vellumax-late-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path tool = dir / "tool.sh";
    const fs::path marker = dir / "stderr-written";
    {
        std::ofstream script(tool);
        script << "#!/bin/sh\necho first\n"
               << "yes 'eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee' | head -n 100000 "
                  ">&2\n"
               << "touch '" << marker.string() << "'\necho last\n";
    }
    fs::permissions(tool, fs::perms::owner_all);
    ScopedEnv bin("CODEX_BIN", tool.string());

    auto timeline = std::make_shared<Timeline>();
    auto page = std::make_shared<LatePage>(timeline);
    page->hold();
    Result<void> result;
    std::thread run([&] {
        result = run_exec_stream(state_.processes, page, "codex", "p", std::nullopt, "e",
                                 std::nullopt, std::nullopt);
    });
    bool written = false;
    for (int i = 0; i < 60000 && !written; ++i) {
        written = fs::exists(marker);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(written) << "the tool is stuck on its standard error";
    EXPECT_TRUE(timeline->entries().empty());
    page->release();
    run.join();
    ASSERT_TRUE(result);
    const auto entries = timeline->entries();
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[1].value.at("data"), "last\n");
    EXPECT_EQ(entries[2].value.at("output").get<std::string>().size(), 6U + 100000U * 57U + 5U);
    fs::remove_all(dir);
}

} // namespace
} // namespace vellumax::external_cli
