// Lines per second from a tool to the event sink, beside `cat` into a pipe, and the delay from
// a line written by the tool to its event reaching the sink. The program plays the tool itself
// when started as one ("exec ... -- <mode>").
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_state/app_state.hpp"
#include "commands/external_cli/exec_run.hpp"
#include "platform/process.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// Lines the tool prints in lines mode; the runner measurement expects exactly this many stream
// events.
constexpr int kLines = 1000000;
// Lines sent in latency mode, each about 1 ms apart, so that run lasts at least 2 s.
constexpr int kLatencyLines = 2000;

// CLOCK_MONOTONIC is shared by all processes on the machine, so a reading taken in the tool can be
// subtracted from one taken here.
long long monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Runs as the tool. "lines" prints kLines short lines without flushing, so stdio buffers them; any
// other mode sends one timestamp per line.
int play_tool(const std::string &mode) {
    if (mode == "lines") {
        for (int i = 0; i < kLines; ++i) {
            std::printf("line %d\n", i);
        }
        return 0;
    }
    // latency: one line at a time, flushed, with a pause so each travels alone.
    for (int i = 0; i < kLatencyLines; ++i) {
        std::printf("%lld\n", monotonic_ns());
        std::fflush(stdout);
        ::usleep(1000);
    }
    return 0;
}

/// Counts the events; serialises each payload as the shell would before handing it on.
class CountingSink : public vellumax::EventSink {
public:
    void emit(const std::string &name, const nlohmann::json &payload) override {
        // Counts only events whose name ends in "-stream" and is longer than that suffix alone;
        // serialising each payload adds the cost the shell would pay.
        if (name.size() > 7 && name.compare(name.size() - 7, 7, "-stream") == 0) {
            bytes_ += payload.dump().size();
            count_.fetch_add(1);
        }
    }
    int count() const { return count_.load(); }

private:
    std::atomic<int> count_{0};
    std::size_t bytes_ = 0;
};

/// Records the delay of each line, from the tool's clock reading to the sink.
class DelaySink : public vellumax::EventSink {
public:
    void emit(const std::string &name, const nlohmann::json &payload) override {
        if (name != "codex-stream") {
            return;
        }
        const long long now = monotonic_ns();
        // The line's text is the tool's send time in nanoseconds, and the delay is stored in
        // microseconds: 1,250,000 ns sent and 1,280,500 ns now gives 30.5 us.
        const long long sent = std::atoll(payload.at("data").get<std::string>().c_str());
        // Writes and reads of delays_ take the same mutex.
        std::lock_guard lock(mutex_);
        delays_.push_back(static_cast<double>(now - sent) / 1000.0);
    }
    std::vector<double> delays() {
        std::lock_guard lock(mutex_);
        return delays_;
    }

private:
    std::mutex mutex_;
    std::vector<double> delays_;
};

// Points the tool's binary variable at this program, so the run starts it as the tool in lines
// mode; the elapsed time covers start, all lines and exit.
double lines_per_second_through_runner(const std::string &self) {
    ::setenv("CODEX_BIN", self.c_str(), 1);
    auto state = vellumax::AppState::make();
    auto sink = std::make_shared<CountingSink>();
    const auto start = Clock::now();
    auto result = vellumax::external_cli::run_exec_stream(
        state.processes, sink, "codex", "lines", std::nullopt, "bench", std::nullopt, std::nullopt);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A failed run or a miscount is reported, but the rate is still returned.
    if (!result || sink->count() != kLines) {
        std::fprintf(stderr, "run failed or lost lines (%d)\n", sink->count());
    }
    return kLines / seconds;
}

double lines_per_second_through_cat() {
    // The pid in the name keeps concurrent benchmark processes from sharing one file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("vellumax-bench-lines-" + std::to_string(::getpid()));
    {
        std::ofstream out(path);
        for (int i = 0; i < kLines; ++i) {
            out << "line " << i << '\n';
        }
    }
    // Timing starts after the file is written, so it covers starting cat, reading the pipe to its
    // end, and reaping.
    const auto start = Clock::now();
    auto child = vellumax::process::spawn_piped(
        {"cat", {path.string()}, std::nullopt, vellumax::process::Stdin::Closed});
    long long lines = 0;
    if (child) {
        auto out = child->take_stdout();
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(out.get(), buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            // Counting newline bytes per chunk is all the reading does; a line split across two
            // chunks is counted once, at its end.
            lines += std::count(buffer, buffer + n, '\n');
        }
        (void)vellumax::process::wait_until_exited(child->pid());
        (void)child->reap();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::filesystem::remove(path);
    if (lines != kLines) {
        std::fprintf(stderr, "cat lost lines (%lld)\n", lines);
    }
    // The rate uses the lines actually counted, so lost lines lower it.
    return static_cast<double>(lines) / seconds;
}

void print_delays(const std::string &self) {
    ::setenv("CODEX_BIN", self.c_str(), 1);
    auto state = vellumax::AppState::make();
    auto sink = std::make_shared<DelaySink>();
    (void)vellumax::external_cli::run_exec_stream(state.processes, sink, "codex", "latency",
                                                  std::nullopt, "bench", std::nullopt,
                                                  std::nullopt);
    auto delays = sink->delays();
    if (delays.empty()) {
        std::puts("no delay measured");
        return;
    }
    std::sort(delays.begin(), delays.end());
    // Nearest-rank picks on the sorted copy: with 2,000 delays, the median is element 1,000 and
    // p99 is element 1,980; the min keeps the index within the vector.
    const double median = delays[delays.size() / 2];
    const double p99 = delays[std::min(delays.size() - 1, delays.size() * 99 / 100)];
    std::printf("line -> sink delay over %zu lines: median %.1f us, p99 %.1f us\n", delays.size(),
                median, p99);
}

} // namespace

int main(int argc, char **argv) {
    // Started as the tool by the runner: the mode is the last argument.
    if (argc >= 2 && std::strcmp(argv[1], "exec") == 0) {
        return play_tool(argv[argc - 1]);
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::printf("tool -> runner -> sink: %10.0f lines/s (1,000,000 short lines)\n",
                lines_per_second_through_runner(self));
    std::printf("cat  -> pipe   -> read: %10.0f lines/s (the same lines)\n",
                lines_per_second_through_cat());
    print_delays(self);
    return 0;
}
