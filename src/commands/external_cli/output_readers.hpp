#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "main/shell_interfaces.hpp"
#include "platform/guarded.hpp"
#include "platform/unique_fd.hpp"

namespace vellumax::external_cli {

/// The cleaned output of one run: every line read from either stream, each followed by a line
/// feed, in the order the readers appended them.
struct RunOutputBuffer {
    std::string text;
};

using SharedOutput = std::shared_ptr<Guarded<RunOutputBuffer>>;

/// Size of one read from a pipe; a line may span any number of reads.
inline constexpr std::size_t kReadChunk = 8192;

/// Reads `fd` to its end and calls `on_line` with each line that is valid UTF-8, without its line
/// feed (and one carriage return before it). Invalid lines and read errors are skipped.
void read_lines(int fd, const std::function<void(std::string_view)> &on_line);

/// Body of the standard-output reader: each cleaned line is appended to the buffer, then sent as
/// a StreamPayload event named `event_name` through a stream of `window`. While that stream is
/// full the reader waits, and so does the tool on its pipe. Closes the pipe at the stream's end.
void stream_stdout(UniqueFd pipe, SharedOutput buffer, std::string run_id, std::string event_name,
                   std::shared_ptr<EventSink> window);

/// Body of the standard-error reader: each cleaned line is appended to the buffer; no event.
void collect_stderr(UniqueFd pipe, SharedOutput buffer);

/// The buffer's whole text; empty when its lock is poisoned.
[[nodiscard]] std::string copy_output(Guarded<RunOutputBuffer> &buffer);

/// The buffer's whole text, moved out of it (for a run whose readers have ended: the output can
/// be as large as a tool writes, and one copy less is that much memory less); empty when its
/// lock is poisoned.
[[nodiscard]] std::string take_output(Guarded<RunOutputBuffer> &buffer);

} // namespace vellumax::external_cli
