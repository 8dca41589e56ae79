/*
 * Reads and removes single files and makes names for new ones. read_file_bytes checks the path,
 * looks at it with stat before opening and with fstat after, and refuses anything but a regular
 * file both times; it then switches the descriptor back to blocking reads and reads the whole
 * file. read_file turns those bytes into text, and create_new_file hands the current clock reading
 * to untitled_name.
 */
#include "commands/file_system/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.hpp"
#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"

namespace vellumax::file_system {

void to_json(nlohmann::json &json, const DirEntry &entry) {
    json = nlohmann::json{{"is_dir", entry.is_dir}, {"name", entry.name}, {"path", entry.path}};
}

Result<std::string> read_file_bytes(const std::string &path) {
    if (auto checked = check_path(path); !checked) {
        return fail(std::move(checked.error()));
    }
    // Looked at before opening: opening a device can act on it, and a named pipe would block.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return fail(IoError::last());
    }
    if (auto regular = require_regular_file(st.st_mode); !regular) {
        return fail(std::move(regular.error()));
    }
    // O_NONBLOCK keeps a named pipe put in place after the stat from blocking the open, and
    // O_NOCTTY keeps a terminal from becoming the controlling terminal.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        return fail(IoError::last());
    }
    // The path may have been replaced in between; what counts is what was opened.
    if (::fstat(fd.get(), &st) != 0) {
        return fail(IoError::last());
    }
    if (auto regular = require_regular_file(st.st_mode); !regular) {
        return fail(std::move(regular.error()));
    }
    // Non-blocking mode is cleared again so that reads wait for data as an ordinary file read
    // does.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return fail(IoError::last());
    }
    // read_all gets the size that fstat reported for the descriptor actually opened.
    return read_all(fd.get(), static_cast<std::size_t>(st.st_size));
}

Result<std::string> read_file(const std::string &path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) {
        return fail(std::move(bytes.error()));
    }
    return utf8_lossy(std::move(*bytes));
}

Result<void> remove_file(const std::string &path) {
    if (auto checked = check_path(path); !checked) {
        return checked;
    }
    // unlink ignores the file's own mode, so a read-only file goes; a folder gives EISDIR.
    if (::unlink(path.c_str()) != 0 && !is_not_found(errno)) {
        return fail(IoError::last());
    }
    return {};
}

Result<std::string> untitled_name(std::chrono::system_clock::time_point now) {
    const auto since_epoch = now.time_since_epoch();
    // A reading before the epoch is refused rather than giving a name with a negative number.
    if (since_epoch < std::chrono::system_clock::duration::zero()) {
        return fail(IoError::custom("the system clock reads earlier than 1970-01-01 00:00:00 UTC"));
    }
    // The cast truncates, so a reading of 1700000000.9 seconds gives "Untitled-1700000000".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return "Untitled-" + std::to_string(seconds);
}

Result<std::string> create_new_file() {
    return untitled_name(std::chrono::system_clock::now());
}

} // namespace vellumax::file_system
