#include "commands/file_system/file_system.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace vellumax::file_system {

namespace {

constexpr const char *app_identifier = "com.vellumax.editor";

} // namespace

Result<std::string> drafts_dir() {
    const auto data_dir = user_base_dir("XDG_DATA_HOME", ".local/share");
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
