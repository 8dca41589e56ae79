#include <cerrno>

#include "commands/file_system/file_system.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace vellumax::file_system {

Result<std::vector<DirEntry>> read_dir(const std::string &path) {
    if (auto checked = check_path(path); !checked) {
        return fail(std::move(checked.error()));
    }
    // Never the working folder for an empty path.
    if (path.empty()) {
        return fail(IoError::from_errno(ENOENT));
    }
    auto dir = open_dir(path);
    if (!dir) {
        return fail(std::move(dir.error()));
    }
    std::vector<DirEntry> entries;
    for (;;) {
        auto entry = next_entry(*dir);
        if (!entry) {
            return fail(std::move(entry.error()));
        }
        if (*entry == nullptr) {
            return entries;
        }
        const std::string_view raw_name = (*entry)->d_name;
        DirEntry out;
        out.is_dir = entry_is_dir(*dir, **entry);
        out.path = join_path(path, raw_name);
        if (is_valid_utf8(out.path)) {
            out.name = raw_name;
        } else {
            // The name cannot be given as text; the path still can, in its replaced form.
            out.path = utf8_lossy(std::move(out.path));
            if (is_valid_utf8(raw_name)) {
                out.name = raw_name;
            }
        }
        entries.push_back(std::move(out));
    }
}

} // namespace vellumax::file_system
