#pragma once

// Shared pieces of the runner's tests: stand-in tools, scoped environment variables, and a
// timeline that records events and replies in the order they happened.

#include <cstdlib>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_state/app_state.hpp"
#include "main/dispatcher.hpp"
#include "main/shell_interfaces.hpp"
#include "support/fake_shell.hpp"

namespace vellumax::testing {

inline std::string tools_dir() {
    return std::string(VELLUMAX_TEST_DATA_DIR) + "/commands/external_cli/tools";
}
inline std::string tool_script() {
    return tools_dir() + "/tool.sh";
}

/// Sets (or unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char *old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

/// One entry of a timeline: an event, or the reply of a call.
struct Entry {
    enum Kind { Event, Resolved, Rejected } kind;
    std::string name; // event name; empty for replies
    nlohmann::json value;
};

/// Records events and replies in one order; lets a test wait for a condition on them.
class Timeline {
public:
    void add(Entry entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        changed_.notify_all();
    }
    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    /// Waits until `ready(entries)` holds; false when it has not after a generous minute.
    bool wait_until(const std::function<bool(const std::vector<Entry> &)> &ready) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return ready(entries_); });
    }
    /// Waits for the first reply and returns it.
    std::optional<Entry> wait_reply() const {
        std::optional<Entry> reply;
        wait_until([&](const std::vector<Entry> &all) {
            for (const auto &entry : all) {
                if (entry.kind != Entry::Event) {
                    reply = entry;
                    return true;
                }
            }
            return false;
        });
        return reply;
    }
    std::vector<Entry> events(const std::string &name) const {
        std::vector<Entry> out;
        for (auto &entry : entries()) {
            if (entry.kind == Entry::Event && entry.name == name) {
                out.push_back(entry);
            }
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Entry> entries_;
};

class TimelineSink : public EventSink {
public:
    explicit TimelineSink(std::shared_ptr<Timeline> timeline) : timeline_(std::move(timeline)) {}
    void emit(const std::string &name, const nlohmann::json &payload) override {
        timeline_->add({Entry::Event, name, payload});
    }

private:
    std::shared_ptr<Timeline> timeline_;
};

class TimelineReply : public ReplyHandle {
public:
    explicit TimelineReply(std::shared_ptr<Timeline> timeline) : timeline_(std::move(timeline)) {}
    void resolve(nlohmann::json value) override {
        timeline_->add({Entry::Resolved, "", std::move(value)});
    }
    void reject(nlohmann::json value) override {
        timeline_->add({Entry::Rejected, "", std::move(value)});
    }

private:
    std::shared_ptr<Timeline> timeline_;
};

/// Decodes the stand-in's "arg:<hex>" lines back into the arguments it received.
inline std::vector<std::string> received_args(const std::string &output) {
    std::vector<std::string> args;
    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t end = output.find('\n', pos);
        if (end == std::string::npos) {
            end = output.size();
        }
        const std::string line = output.substr(pos, end - pos);
        if (line.rfind("arg:", 0) == 0) {
            std::string arg;
            for (std::size_t i = 4; i + 1 < line.size(); i += 2) {
                arg.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
            }
            args.push_back(arg);
        }
        pos = end + 1;
    }
    return args;
}

/// The folder the stand-in reported with its "cwd:" line.
inline std::string received_cwd(const std::string &output) {
    const std::size_t at = output.find("cwd:");
    if (at == std::string::npos) {
        return {};
    }
    return output.substr(at + 4, output.find('\n', at) - at - 4);
}

/// One page call through the dispatcher: its reply goes on `timeline`, its events to `window`
/// (onto the timeline too when none is given).
inline bool dispatch_on_timeline(const std::shared_ptr<Timeline> &timeline, AppHandle &app,
                                 AppState &state, std::string command, nlohmann::json payload,
                                 std::shared_ptr<EventSink> window = nullptr) {
    CommandRequest request;
    request.name = std::move(command);
    request.payload = std::move(payload);
    request.reply = std::make_shared<TimelineReply>(timeline);
    request.app = &app;
    request.state = &state;
    request.window = window ? std::move(window) : std::make_shared<TimelineSink>(timeline);
    return dispatch_command(std::move(request));
}

/// Runs of both tools against the stand-in, through the dispatcher of a fake application.
class RunFixture : public ::testing::Test {
protected:
    /// One call; its events and its reply on a timeline of its own.
    std::shared_ptr<Timeline> call(const std::string &command, nlohmann::json payload) {
        auto timeline = std::make_shared<Timeline>();
        EXPECT_TRUE(dispatch_on_timeline(timeline, app_, state_, command, std::move(payload)));
        return timeline;
    }

    ScopedEnv codex_{"CODEX_BIN", tool_script()};
    ScopedEnv claude_{"CLAUDE_BIN", tool_script()};
    AppState state_ = AppState::make();
    /// After the state, so it goes first: it joins the runs' threads while their state stands.
    FakeApp app_;
};

} // namespace vellumax::testing
