#pragma once

// Fakes of the shell's interfaces that record what the core gave them.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main/shell_interfaces.hpp"
#include "menu/menu.hpp"

namespace vellumax::testing {

struct RecordedEvent {
    std::string name;
    nlohmann::json payload;
};

/// Records every event, in order; safe from any thread.
class FakeEventSink : public EventSink {
public:
    void emit(const std::string& name, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({name, payload});
        changed_.notify_all();
    }
    std::vector<RecordedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
};

/// Records the one answer of a call and lets a test wait for it.
class FakeReply : public ReplyHandle {
public:
    struct Answer {
        bool resolved;
        nlohmann::json value;
    };
    void resolve(nlohmann::json value) override { answer({true, std::move(value)}); }
    void reject(nlohmann::json value) override { answer({false, std::move(value)}); }

    std::optional<Answer> get() const {
        std::lock_guard lock(mutex_);
        return answer_;
    }
    /// Waits for the answer; the number of answers given so far is `count()`.
    Answer wait() const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return answer_.has_value(); });
        return *answer_;
    }
    template <class Duration> std::optional<Answer> wait_for(Duration timeout) const {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return answer_.has_value(); });
        return answer_;
    }
    int count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    void answer(Answer value) {
        std::lock_guard lock(mutex_);
        ++count_;
        if (!answer_) {
            answer_ = std::move(value);
        }
        changed_.notify_all();
    }
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::optional<Answer> answer_;
    int count_ = 0;
};

/// Runs every task on a thread of its own and joins them all when it goes away.
class ThreadRuntime : public Runtime {
public:
    ~ThreadRuntime() override {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    void spawn(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        threads_.emplace_back(std::move(task));
    }

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

class FakeWindow : public WindowHandle {
public:
    void show() override { calls.push_back("show"); }
    void focus() override { calls.push_back("focus"); }
    std::vector<std::string> calls;
};

/// An application handle that records exit requests and installed menu bars.
class FakeApp : public AppHandle {
public:
    void exit(int code) override { exit_codes.push_back(code); }
    std::shared_ptr<EventSink> events() override { return sink; }
    Runtime& runtime() override { return runtime_; }
    WindowHandle* window(const std::string& label) override {
        return label == "main" && has_main_window ? &main_window : nullptr;
    }
    Result<void> install_menu(const menu::MenuBar& bar) override;

    std::vector<int> exit_codes;
    std::shared_ptr<FakeEventSink> sink = std::make_shared<FakeEventSink>();
    FakeWindow main_window;
    bool has_main_window = true;
    int menus_installed = 0;
    /// Set to make the next installs fail with a shell error.
    std::optional<std::string> install_failure;
    /// The last bar installed, as the menu model's own copy (see fake_shell.cpp).
    std::shared_ptr<const menu::MenuBar> installed;

private:
    ThreadRuntime runtime_;
};

} // namespace vellumax::testing
