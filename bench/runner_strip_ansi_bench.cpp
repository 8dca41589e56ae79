// Throughput of the line cleaner beside a plain copy of the same bytes.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "commands/external_cli/strip_ansi.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A fixed-seed generator gives every run the same input. Each line grows word by word until it
// holds at least 80 bytes, with an escape sequence, tab or carriage return before a word in about
// escape_percent of cases.
std::vector<std::string> make_lines(std::size_t total_bytes, int escape_percent) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> percent(0, 99);
    const char *words[] = {"the ",  "quick ", "brown ",  "fox ",   "returns ",
                           "only ", "text ",  "日本語 ", "wait… ", "x = 1; "};
    const char *escapes[] = {"\x1b[32m", "\x1b[0m", "\x1b[1;31m", "\x1b]0;title\a", "\t", "\r"};
    std::vector<std::string> lines;
    std::size_t bytes = 0;
    while (bytes < total_bytes) {
        std::string line;
        while (line.size() < 80) {
            if (percent(random) < escape_percent) {
                line += escapes[percent(random) % 6];
            }
            line += words[percent(random) % 10];
        }
        bytes += line.size();
        lines.push_back(std::move(line));
    }
    return lines;
}

// Times three passes over all lines and returns decimal megabytes per second, counting input bytes
// only.
template <class F> double megabytes_per_second(const std::vector<std::string> &lines, F &&body) {
    std::size_t bytes = 0;
    for (const auto &line : lines) {
        bytes += line.size();
    }
    std::size_t sink = 0;
    const auto start = Clock::now();
    for (int round = 0; round < 3; ++round) {
        for (const auto &line : lines) {
            sink += body(line).size();
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Using the summed output sizes in a branch keeps the compiler from dropping the calls as
    // unused.
    if (sink == 42) {
        std::puts(""); // keeps the work observable
    }
    return 3.0 * static_cast<double>(bytes) / 1e6 / seconds;
}

} // namespace

int main() {
    std::printf("%-34s %12s %12s\n", "input (64 MB of 80-byte lines)", "strip MB/s", "copy MB/s");
    for (const int escape_percent : {0, 10, 50}) {
        const auto lines = make_lines(64u << 20, escape_percent);
        const double strip = megabytes_per_second(
            lines, [](const std::string &l) { return vellumax::external_cli::strip_ansi(l); });
        // The baseline builds a fresh string per line, so the comparison shows the cost of
        // cleaning beyond copying.
        const double copy =
            megabytes_per_second(lines, [](const std::string &l) { return std::string(l); });
        char label[64];
        std::snprintf(label, sizeof label, "escapes before %d%% of words", escape_percent);
        std::printf("%-34s %12.0f %12.0f\n", label, strip, copy);
    }
    return 0;
}
