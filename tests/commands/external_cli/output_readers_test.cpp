/*
 * Tests the readers that turn a tool's output pipe into text. read_lines splits raw bytes into
 * lines. stream_stdout and collect_stderr build on it: they append cleaned lines to a shared
 * Guarded<RunOutputBuffer>, and stream_stdout also emits one event per line. Each test pushes
 * fixed bytes through a real pipe with feed, so the readers meet the same read boundaries and
 * end-of-file they would get from a child. The cases pin down CR handling, empty and unterminated
 * lines, lines longer than kReadChunk, and UTF-8 checks done per line.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "commands/external_cli/output_readers.hpp"
#include "support/fake_shell.hpp"

namespace vellumax::external_cli {
namespace {

// Owns both ends of one pipe; the write end is moved into the writer thread so that it closes when
// that thread ends, which is what gives the reader its end-of-file.
struct PipeEnds {
    UniqueFd read;
    UniqueFd write;
};

// Both descriptors are wrapped at once so they close together with the returned PipeEnds.
PipeEnds make_pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

/// Writes `bytes` into a pipe from another thread (so large inputs cannot fill it) and reads it.
template <class Reader> void feed(const std::string &bytes, Reader reader) {
    PipeEnds pipe = make_pipe();
    // The lambda owns the write end and releases it only when the thread function returns, after
    // every byte is written, so the reader never sees end-of-file early.
    std::thread writer([&bytes, fd = std::move(pipe.write)] {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // write may accept only part of the rest, so the loop resumes at done; a zero or
            // failed write ends the writer through the ASSERT.
            const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
    });
    // The reader drains on this thread while the writer fills the pipe; the join comes afterwards
    // because the writer still refers to bytes.
    reader(std::move(pipe.read));
    writer.join();
}

// Copies each reported view into an owned string, since the vector is compared only after
// read_lines has returned.
std::vector<std::string> lines_of(const std::string &bytes) {
    std::vector<std::string> lines;
    feed(bytes, [&](UniqueFd fd) {
        read_lines(fd.get(), [&](std::string_view line) { lines.emplace_back(line); });
    });
    return lines;
}

struct LineCase {
    const char *name;
    std::string input;
    std::vector<std::string> expected;
};

TEST(ReadLines, SplitsAtLineFeedsAsTheToolWroteThem) {
    // 3 * kReadChunk + 17 bytes spans four reads, so read_lines must carry a partial line across
    // read boundaries.
    const std::string long_line(3 * kReadChunk + 17, 'x');
    // In the last case, kReadChunk - 1 plain bytes put the three-byte sequence across the first
    // read boundary, so validity must be judged on the joined line, not per read.
    const LineCase cases[] = {
        {"plain lines", "a\nb\n", {"a", "b"}},
        {"CR LF loses both", "a\r\nb\r\n", {"a", "b"}},
        {"only one CR before the LF is removed", "a\r\r\n", {"a\r"}},
        {"CR inside a line stays", "a\rb\n", {"a\rb"}},
        {"empty lines are lines", "\n\n", {"", ""}},
        {"last line without a line feed", "a\nlast", {"a", "last"}},
        {"a last CR without LF stays for cleaning", "a\nend\r", {"a", "end\r"}},
        {"nothing at all", "", {}},
        {"line longer than one read", long_line + "\nshort\n", {long_line, "short"}},
        {"invalid UTF-8 line skipped whole", "good\n\xff\xfe bad\nafter\n", {"good", "after"}},
        {"truncated sequence at the end is skipped", "ok\n\xe2\x80", {"ok"}},
        {"multi-byte text split across reads",
         std::string(kReadChunk - 1, 'a') + "\xe2\x80\xa6\n",
         {std::string(kReadChunk - 1, 'a') + "\xe2\x80\xa6"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh pipe through lines_of, so no state carries from one case to the
        // next.
        EXPECT_EQ(lines_of(c.input), c.expected);
    }
}

// Four lines go in. Cleaning reduces the first to ok, the invalid line yields nothing, and the
// unterminated tail gains a LF, so exactly three events arrive and they match the buffer text.
TEST(StreamStdout, AppendsThenEmitsEveryCleanedLine) {
    auto sink = std::make_shared<testing::FakeEventSink>();
    auto buffer = std::make_shared<Guarded<RunOutputBuffer>>();
    feed("\x1b[32mok\x1b[0m\r\n\n\xff\ntail",
         [&](UniqueFd fd) { stream_stdout(std::move(fd), buffer, "r1", "codex-stream", sink); });
    const auto events = sink->events();
    ASSERT_EQ(events.size(), 3u);
    const char *expected_data[] = {"ok\n", "\n", "tail\n"};
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].name, "codex-stream");
        EXPECT_EQ(
            events[i].payload,
            (nlohmann::json{{"runId", "r1"}, {"channel", "stdout"}, {"data", expected_data[i]}}));
    }
    // The buffer receives the same cleaned lines in the same order, each ending in LF, including
    // the empty one.
    EXPECT_EQ(buffer->lock()->text, "ok\n\ntail\n");
}

/// A sink that refuses every event, as a failing event facility would.
class RefusingSink : public EventSink {
public:
    // Counts each call before throwing, so the test can prove every line was still offered.
    void emit(const std::string &, const nlohmann::json &) override {
        ++attempts;
        throw std::runtime_error("refused");
    }
    int attempts = 0;
};

// Both emits throw; attempts == 2 shows stream_stdout swallows the failure and keeps reading, and
// the buffer still gets both lines.
TEST(StreamStdout, AFailingEmitStopsNothing) {
    auto sink = std::make_shared<RefusingSink>();
    auto buffer = std::make_shared<Guarded<RunOutputBuffer>>();
    feed("one\ntwo\n",
         [&](UniqueFd fd) { stream_stdout(std::move(fd), buffer, "r", "codex-stream", sink); });
    EXPECT_EQ(sink->attempts, 2);
    EXPECT_EQ(buffer->lock()->text, "one\ntwo\n");
}

TEST(StreamStdout, APoisonedBufferStillSendsEvents) {
    auto sink = std::make_shared<testing::FakeEventSink>();
    auto buffer = std::make_shared<Guarded<RunOutputBuffer>>();
    // With the buffer poisoned, copy_output yields an empty string, yet the line is still
    // delivered as an event.
    buffer->poison();
    feed("one\n",
         [&](UniqueFd fd) { stream_stdout(std::move(fd), buffer, "r", "codex-stream", sink); });
    EXPECT_EQ(sink->events().size(), 1u);
    EXPECT_EQ(copy_output(*buffer), "");
}

// collect_stderr takes no sink and emits nothing; the unterminated last line still gains a LF.
TEST(CollectStderr, OnlyAppendsCleanedLines) {
    auto buffer = std::make_shared<Guarded<RunOutputBuffer>>();
    feed("\x1b[1mwarn\x1b[0m\r\nplain",
         [&](UniqueFd fd) { collect_stderr(std::move(fd), buffer); });
    EXPECT_EQ(buffer->lock()->text, "warn\nplain\n");
}

} // namespace
} // namespace vellumax::external_cli
