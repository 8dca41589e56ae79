#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

#include "commands/file_system/file_system.hpp"
#include "platform/files.hpp"
#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"

namespace vellumax::file_system {

namespace {

// The entries as the kernel writes them for getdents64.
struct KernelEntry {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Large enough that a folder of thousands of entries is read in a few calls.
constexpr std::size_t listing_buffer = 256 * 1024;

bool is_dot_or_dot_dot(const char *name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

Result<std::vector<DirEntry>> read_dir(const std::string &path) {
    if (auto checked = check_path(path); !checked) {
        return fail(std::move(checked.error()));
    }
    // Never the working folder for an empty path.
    if (path.empty()) {
        return fail(IoError::from_errno(ENOENT));
    }
    UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        return fail(IoError::last());
    }
    const bool folder_is_text = is_valid_utf8(path);
    std::string prefix = join_path(path, "");
    auto buffer = std::make_unique_for_overwrite<char[]>(listing_buffer);
    std::vector<DirEntry> entries;
    // One pass over the kernel's listing; the type comes with each entry, and only a file
    // system that does not report types costs one lstat per entry.
    for (;;) {
        const long got = ::syscall(SYS_getdents64, dir.get(), buffer.get(), listing_buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(IoError::last());
        }
        if (got == 0) {
            return entries;
        }
        for (long at = 0; at < got;) {
            const auto *raw = reinterpret_cast<const KernelEntry *>(buffer.get() + at);
            at += raw->d_reclen;
            const char *name = raw->d_name;
            if (is_dot_or_dot_dot(name)) {
                continue;
            }
            const std::string_view raw_name(name, std::strlen(name));
            DirEntry out;
            if (raw->d_type != DT_UNKNOWN) {
                out.is_dir = raw->d_type == DT_DIR;
            } else {
                struct stat st {};
                out.is_dir = ::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                             S_ISDIR(st.st_mode);
            }
            out.path.reserve(prefix.size() + raw_name.size());
            out.path = prefix;
            out.path += raw_name;
            if (is_valid_utf8(raw_name)) {
                out.name = raw_name;
                if (!folder_is_text) {
                    out.path = utf8_lossy(std::move(out.path));
                }
            } else {
                // The name cannot be given as text; the path still can, in its replaced form.
                out.path = utf8_lossy(std::move(out.path));
            }
            entries.push_back(std::move(out));
        }
    }
}

} // namespace vellumax::file_system
