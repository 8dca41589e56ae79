#include "commands/external_cli/output_readers.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "commands/external_cli/strip_ansi.hpp"
#include "platform/utf8.hpp"

namespace vellumax::external_cli {

namespace {

// A pipe does not fail again and again; if one does, its reader stops instead of spinning.
constexpr int kMaxFailedReadsInARow = 64;

void append_line(Guarded<RunOutputBuffer> &buffer, const std::string &cleaned) {
    auto guard = buffer.lock();
    if (guard.poisoned()) {
        return;
    }
    guard->text.append(cleaned);
    guard->text.push_back('\n');
}

void deliver(std::string_view raw, const std::function<void(std::string_view)> &on_line) {
    if (is_valid_utf8(raw)) {
        on_line(raw);
    }
}

} // namespace

void read_lines(int fd, const std::function<void(std::string_view)> &on_line) {
    std::vector<char> chunk(kReadChunk);
    std::string pending;
    int failed_reads = 0;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (++failed_reads >= kMaxFailedReadsInARow) {
                break;
            }
            continue;
        }
        failed_reads = 0;
        if (n == 0) {
            break;
        }
        std::string_view data(chunk.data(), static_cast<std::size_t>(n));
        for (;;) {
            const std::size_t feed = data.find('\n');
            if (feed == std::string_view::npos) {
                pending.append(data);
                break;
            }
            std::string_view line = data.substr(0, feed);
            if (!pending.empty()) {
                pending.append(line);
                line = pending;
            }
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            deliver(line, on_line);
            pending.clear();
            data.remove_prefix(feed + 1);
        }
    }
    // A last line without a line feed keeps any carriage return for the cleaning step.
    if (!pending.empty()) {
        deliver(pending, on_line);
    }
}

void stream_stdout(UniqueFd pipe, SharedOutput buffer, std::string run_id, std::string event_name,
                   std::shared_ptr<EventSink> window) {
    // Through a bounded stream: while the page is behind, emit blocks, this reader stops reading
    // and the tool waits on its own pipe.
    const std::shared_ptr<EventStream> events = window->open_stream();
    read_lines(pipe.get(), [&](std::string_view raw) {
        std::string cleaned = strip_ansi(raw);
        append_line(*buffer, cleaned);
        cleaned.push_back('\n');
        nlohmann::json payload = {
            {"runId", run_id}, {"channel", "stdout"}, {"data", std::move(cleaned)}};
        try {
            events->emit(event_name, payload);
        } catch (...) {
            // A refused or undeliverable event changes nothing for the run.
        }
    });
}

void collect_stderr(UniqueFd pipe, SharedOutput buffer) {
    read_lines(pipe.get(), [&](std::string_view raw) { append_line(*buffer, strip_ansi(raw)); });
}

std::string take_output(Guarded<RunOutputBuffer> &buffer) {
    auto guard = buffer.lock();
    if (guard.poisoned()) {
        return {};
    }
    return std::exchange(guard->text, std::string());
}

std::string copy_output(Guarded<RunOutputBuffer> &buffer) {
    auto guard = buffer.lock();
    if (guard.poisoned()) {
        return {};
    }
    return guard->text;
}

} // namespace vellumax::external_cli
