#include <cerrno>

#include "commands/file_system/file_system.hpp"
#include "platform/files.hpp"

namespace vellumax::file_system {

Result<void> clear_dir(const std::string &path) {
    if (auto checked = check_path(path); !checked) {
        return checked;
    }
    if (auto removed = remove_tree(path); !removed) {
        // A missing folder is simply created. ENOTDIR (the path or a folder above it is a file)
        // fails here, so that a file is never replaced by a folder.
        const auto *io = std::get_if<AppError::Io>(&removed.error().value());
        if (io == nullptr || io->error.code != ENOENT) {
            return removed;
        }
    }
    return make_dirs(path, 0777);
}

} // namespace vellumax::file_system
