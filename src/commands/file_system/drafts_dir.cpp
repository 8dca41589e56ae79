#include <cstdlib>
#include <optional>

#include "commands/file_system/file_system.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace vellumax::file_system {

namespace {

constexpr const char *app_identifier = "com.vellumax.editor";

std::optional<std::string> absolute_env(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::string(value);
}

/// The per-user data folder: $XDG_DATA_HOME when absolute, else $HOME/.local/share.
std::optional<std::string> user_data_dir() {
    if (auto xdg = absolute_env("XDG_DATA_HOME")) {
        return xdg;
    }
    if (auto home = absolute_env("HOME")) {
        return join_path(*home, ".local/share");
    }
    return std::nullopt;
}

} // namespace

Result<std::string> drafts_dir() {
    const auto data_dir = user_data_dir();
    if (!data_dir) {
        return fail(ShellError{"unknown path"});
    }
    const std::string path = join_path(join_path(*data_dir, app_identifier), "drafts");
    // Private to the user, as the data folder's own convention asks for folders made in it.
    if (auto made = make_dirs(path, 0700); !made) {
        return fail(std::move(made.error()));
    }
    return utf8_lossy(path);
}

} // namespace vellumax::file_system
