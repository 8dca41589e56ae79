#pragma once

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vellumax::testing {

/// The child processes of this process, read from /proc: running ones, and ended ones that were
/// never reaped.
struct ChildCensus {
    std::size_t running = 0;
    std::size_t zombies = 0;
};

inline ChildCensus child_census() {
    ChildCensus census;
    const std::string me = std::to_string(::getpid());
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // pid (comm) state ppid ...; comm may hold blanks, so read after the last ')'.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        std::string parent;
        rest >> state >> parent;
        if (parent == me) {
            ++(state == "Z" ? census.zombies : census.running);
        }
    }
    return census;
}

} // namespace vellumax::testing
