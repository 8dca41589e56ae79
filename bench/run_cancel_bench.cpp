// 1,000 start/cancel cycles of an exec run: descriptors, threads and child processes of this
// process before and after, and the time of one cycle beside the time of a whole run of a tool
// that exits at once (the reference, measured in the same run). The program plays the tool
// itself when started as one ("exec ... -- <mode>").
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app_state/app_state.hpp"
#include "commands/external_cli/exec_run.hpp"
#include "commands/external_cli/run_commands.hpp"
#include "support/child_census.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kCycles = 1000;

class NoEvents final : public vellumax::EventSink {
public:
    void emit(const std::string &, const nlohmann::json &) override {}
};

std::size_t entries(const char *folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

struct Census {
    std::size_t descriptors = 0;
    std::size_t threads = 0;
    std::size_t children = 0; // running
    std::size_t zombies = 0;  // ended, never reaped
};

Census census() {
    Census now;
    now.descriptors = entries("/proc/self/fd");
    now.threads = entries("/proc/self/task");
    const auto children = vellumax::testing::child_census();
    now.children = children.running;
    now.zombies = children.zombies;
    return now;
}

void print(const char *when, const Census &c) {
    std::printf("  %-28s descriptors %4zu  threads %3zu  child processes %3zu  zombies %3zu\n",
                when, c.descriptors, c.threads, c.children, c.zombies);
}

/// One run on a thread of its own, as the application's run time gives it; cancelled at once or
/// once the tool has printed its first line.
double cycles(vellumax::AppState &state, const std::string &prompt, bool wait_for_start) {
    const auto begin = Clock::now();
    for (int i = 0; i < kCycles; ++i) {
        const std::string id = "run-" + std::to_string(i);
        auto entered = vellumax::external_cli::enter_run(*state.processes, id);
        auto started = std::make_shared<std::atomic<bool>>(false);
        class StartSink final : public vellumax::EventSink {
        public:
            explicit StartSink(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
            void emit(const std::string &, const nlohmann::json &) override { flag_->store(true); }

        private:
            std::shared_ptr<std::atomic<bool>> flag_;
        };
        std::thread run([&, entered, started, id] {
            (void)vellumax::external_cli::run_exec_stream(
                state.processes, std::make_shared<StartSink>(started), "codex", prompt,
                std::nullopt, id, std::nullopt, std::nullopt, entered);
        });
        while (wait_for_start && !started->load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!vellumax::external_cli::cancel_run(state, id)) {
            std::printf("  cancel %d was not found\n", i);
        }
        run.join();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count() / kCycles;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "exec") == 0) {
        const std::string mode = argv[argc - 1];
        if (mode == "sleep") {
            std::printf("started\n");
            std::fflush(stdout);
            ::sleep(30);
        }
        return 0;
    }
    const std::string self = fs::canonical("/proc/self/exe").string();
    ::setenv("CODEX_BIN", self.c_str(), 1);
    vellumax::AppState state = vellumax::AppState::make();

    // The reference: whole runs of a tool that exits at once. The first also starts what lives
    // for the process (the thread that starts every child).
    (void)vellumax::external_cli::run_exec_stream(state.processes, std::make_shared<NoEvents>(),
                                                  "codex", "exit", std::nullopt, "warm",
                                                  std::nullopt, std::nullopt);
    const auto begin = Clock::now();
    for (int i = 0; i < kCycles; ++i) {
        (void)vellumax::external_cli::run_exec_stream(state.processes, std::make_shared<NoEvents>(),
                                                      "codex", "exit", std::nullopt, "ref",
                                                      std::nullopt, std::nullopt);
    }
    const double reference =
        std::chrono::duration<double, std::milli>(Clock::now() - begin).count() / kCycles;

    std::printf("%d start/cancel cycles of an exec run (tool: this program, sleeping 30 s)\n",
                kCycles);
    const Census before = census();
    print("before", before);
    const double immediate = cycles(state, "sleep", false);
    print("after immediate cancels", census());
    const double started = cycles(state, "sleep", true);
    const Census after = census();
    print("after cancels once started", after);
    std::printf("  reference: a whole run of a tool that exits at once: %.3f ms\n", reference);
    std::printf("  immediate cancel cycle: %.3f ms = %.2fx the reference\n", immediate,
                immediate / reference);
    std::printf("  cancel once started:    %.3f ms = %.2fx the reference\n", started,
                started / reference);
    const bool level = after.descriptors == before.descriptors && after.threads == before.threads &&
                       after.children == before.children && after.zombies == before.zombies;
    std::printf("  left behind: %s\n", level ? "nothing" : "SOMETHING (see the counts above)");
    return 0;
}
