#pragma once

// The small interfaces the core needs of the desktop shell. The shell (src/shell) implements them
// with GTK and WebKitGTK; the unit tests implement them with fakes that record what they got.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "main/result.hpp"
#include "platform/utf8.hpp"

namespace vellumax {

namespace menu {
struct MenuBar; // the pure model of a menu bar (src/menu)
}

/// The events of one run (its stream lines, then its completion), in the order of emission.
/// Safe to call from any thread. What the page has not yet received is bounded per stream:
/// `emit` blocks while the bound is reached, so that a tool writing faster than the page reads
/// waits on its own pipe instead of filling memory.
class EventStream {
public:
    virtual ~EventStream() = default;
    virtual void emit(const std::string& name, const nlohmann::json& payload) = 0;
    /// Returns once every event emitted through this stream has been handed to the page, so that
    /// what is sent afterwards (a reply) reaches the page after them.
    virtual void flush() = 0;
};

/// Sends a named event with a JSON payload to every listener of the page.
/// Safe to call from any thread; the events sent through `emit` reach the page in the order in
/// which they were emitted, and so do those of the streams among themselves.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(const std::string& name, const nlohmann::json& payload) = 0;
    /// A stream for the events of one run. Without streams of its own, a sink sends their events
    /// through `emit`.
    virtual std::shared_ptr<EventStream> open_stream();
};

namespace detail {
/// The stream of a sink that has no bounded delivery of its own: each event goes to `emit`.
class DirectEventStream final : public EventStream {
public:
    explicit DirectEventStream(EventSink& sink) : sink_(sink) {}
    void emit(const std::string& name, const nlohmann::json& payload) override {
        sink_.emit(name, payload);
    }
    void flush() override {}

private:
    EventSink& sink_;
};
} // namespace detail

inline std::shared_ptr<EventStream> EventSink::open_stream() {
    return std::make_shared<detail::DirectEventStream>(*this);
}

/// Answers one page call exactly once, with a JSON value or a JSON rejection.
/// Safe to call from any thread: the answer is handed to the main loop.
class ReplyHandle {
public:
    virtual ~ReplyHandle() = default;
    virtual void resolve(nlohmann::json value) = 0;
    virtual void reject(nlohmann::json value) = 0;
    /// Resolves with the text that the UTF-8 `bytes` decode to, each maximal ill-formed subpart
    /// becoming one U+FFFD and a leading U+FEFF kept. A shell may hand the bytes over as they are
    /// and have the page decode them the same way.
    virtual void resolve_utf8(std::string bytes) {
        resolve(nlohmann::json(utf8_lossy(std::move(bytes))));
    }
};

/// The asynchronous run time: tasks and a pool for blocking work. Any number of tasks may run at
/// once; nothing here waits for the main loop.
class Runtime {
public:
    virtual ~Runtime() = default;
    /// Starts `task` as a task of the run time; returns at once.
    virtual void spawn(std::function<void()> task) = 0;
};

/// A window of the application, looked up by its label.
class WindowHandle {
public:
    virtual ~WindowHandle() = default;
    virtual void show() = 0;
    virtual void focus() = 0;
};

/// The application handle the shell gives to hooks and commands.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    /// Asks the event loop to exit with `code`; the process ends once the loop has ended.
    virtual void exit(int code) = 0;
    /// The event facility: every event reaches every listener.
    virtual std::shared_ptr<EventSink> events() = 0;
    virtual Runtime& runtime() = 0;
    /// The window with this label, or null when there is none.
    virtual WindowHandle* window(const std::string& label) = 0;
    /// Renders `bar` and installs it as the application's menu, replacing and releasing the
    /// installed one. On failure the installed bar stays.
    [[nodiscard]] virtual Result<void> install_menu(const menu::MenuBar& bar) = 0;
};

/// The payload of a page call: a JSON value (normally an object of named arguments), or raw bytes.
using CommandPayload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct AppState;

/// One page call as the shell hands it to the dispatcher.
struct CommandRequest {
    std::string name;
    CommandPayload payload;
    std::shared_ptr<ReplyHandle> reply;
    AppHandle* app = nullptr;
    AppState* state = nullptr;
    /// The calling window's event facility; run events are sent through it.
    std::shared_ptr<EventSink> window;
};

} // namespace vellumax
