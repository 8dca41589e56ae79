// Holds tool runs the way the application does, for the tests that end it with a signal: an exec
// run of $CODEX_BIN on the prompt "pid-wait:<folder>" (the stand-in writes its pid there), and a
// child started from a thread that has ended since. Prints "ready" once both are running.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "app_state/app_state.hpp"
#include "commands/external_cli/exec_run.hpp"
#include "platform/process.hpp"

namespace {

class NoEvents final : public vellumax::EventSink {
public:
    void emit(const std::string &, const nlohmann::json &) override {}
};

std::size_t files_in(const std::string &folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: run_holder <pid folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core); // a crash of this holder leaves no core file

    auto state = vellumax::AppState::make();
    std::thread([processes = state.processes, folder] {
        (void)vellumax::external_cli::run_exec_stream(processes, std::make_shared<NoEvents>(),
                                                      "codex", "pid-wait:" + folder, std::nullopt,
                                                      "held", std::nullopt, std::nullopt);
    }).detach();

    std::thread([folder] {
        auto child = vellumax::process::spawn_piped(
            {"sleep", {"30"}, std::nullopt, vellumax::process::Stdin::Closed});
        if (child) {
            std::FILE *file =
                std::fopen((folder + "/" + std::to_string(child->pid())).c_str(), "w");
            if (file != nullptr) {
                std::fclose(file);
            }
        }
    }).join();

    while (files_in(folder) < 2) {
        ::usleep(10'000);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}
