#include "main/write_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace vellumax {

namespace {

// As many links as the system itself follows before it gives up with ELOOP.
constexpr int max_link_hops = 40;
constexpr int max_temp_attempts = 16;
constexpr std::size_t max_temp_stem = 64;

tl::unexpected<AppError> os_error(int code) {
    return fail(IoError::from_errno(code));
}

/// The file that `path` finally names: links at its end are resolved (the links themselves stay
/// as they are); a link to a missing file gives the missing file's path.
Result<std::string> resolve_final_links(std::string path) {
    for (int hop = 0; hop < max_link_hops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        std::vector<char> buffer(256);
        ssize_t length = 0;
        for (;;) {
            length = ::readlink(path.c_str(), buffer.data(), buffer.size());
            if (length < 0) {
                return os_error(errno);
            }
            if (static_cast<std::size_t>(length) < buffer.size()) {
                break;
            }
            buffer.resize(buffer.size() * 2);
        }
        std::string target(buffer.data(), static_cast<std::size_t>(length));
        const auto slash = path.rfind('/');
        if (target.starts_with('/') || slash == std::string::npos) {
            path = std::move(target);
        } else {
            path = path.substr(0, slash + 1) + target;
        }
    }
    return os_error(ELOOP);
}

std::string random_suffix() {
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
        // Uniqueness comes from O_EXCL; this only keeps retries rare.
        static std::atomic<std::uint64_t> counter{0};
        value = static_cast<std::uint64_t>(
                    std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<std::uint64_t>(::getpid()) << 40) ^ counter.fetch_add(1);
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

/// Removes the temporary file on every way out but a successful rename.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile() {
        if (!kept_ && !path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    [[nodiscard]] const std::string &path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

enum class Replaced { Yes, WriteInPlace };

bool denied(int code) {
    return code == EACCES || code == EPERM || code == EROFS;
}

/// The rename of a finished temporary file could not replace the target, though writing the
/// target itself may work: a mount point (a bind-mounted file), another mount of the same file
/// system, a sticky folder, a file system without rename.
bool rename_cannot_replace(int code) {
    return code == EBUSY || code == EXDEV || code == EACCES || code == EPERM ||
           code == EOPNOTSUPP || code == ETXTBSY;
}

/// A file opened for the replacement: unnamed (O_TMPFILE) until it is complete, or, where the file
/// system has no unnamed files, a hidden name beside the target.
struct ReplacementFile {
    UniqueFd fd;
    std::string named_path; // empty while the file has no name
};

Result<std::optional<ReplacementFile>> open_replacement(const std::string &folder,
                                                        const std::string &hidden_stem, mode_t mode,
                                                        bool unnamed) {
    ReplacementFile file;
    if (unnamed) {
        file.fd.reset(
            ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (file.fd) {
            return std::optional(std::move(file));
        }
        if (denied(errno)) {
            return std::optional<ReplacementFile>();
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return os_error(errno);
        }
    }
    for (int attempt = 0; attempt < max_temp_attempts && !file.fd; ++attempt) {
        file.named_path = hidden_stem + random_suffix() + ".tmp";
        file.fd.reset(::open(file.named_path.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!file.fd && errno != EEXIST) {
            if (denied(errno)) {
                return std::optional<ReplacementFile>();
            }
            return os_error(errno);
        }
    }
    if (!file.fd) {
        return os_error(EEXIST);
    }
    return std::optional(std::move(file));
}

/// Gives the complete unnamed file a hidden name beside the target, just before the rename.
/// Fails (with the file left unnamed and so gone at close) where /proc is not mounted.
bool link_unnamed(int fd, const std::string &hidden_stem, std::string &named_path) {
    const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < max_temp_attempts; ++attempt) {
        named_path = hidden_stem + random_suffix() + ".tmp";
        if (::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, named_path.c_str(),
                     AT_SYMLINK_FOLLOW) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    named_path.clear();
    return false;
}

enum class Attempt { Replaced, WriteInPlace, RetryNamed };

/// Writes `content` to a new file beside `target` and renames it over `target`, so that a failure
/// part-way leaves the old file as it was. The new file has no name while it is written, so that a
/// kill part-way leaves nothing behind. `existing` is the target's status, if it exists; its
/// permission bits and owner are carried over, and where they cannot be the caller writes in place.
Result<Attempt> replace_once(const std::string &target, const struct stat *existing,
                             std::string_view content, bool unnamed) {
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::size_t stem = std::min(base.size(), max_temp_stem);
    while (stem > 0 && stem < base.size() &&
           (static_cast<unsigned char>(base[stem]) & 0xC0) == 0x80) {
        --stem; // never cut a character in two
    }
    const std::string hidden_stem = folder + "." + base.substr(0, stem) + ".";

    // A new file takes the usual mode (umask applied); a replacement starts private and gets the
    // old file's bits once the owner is right.
    const mode_t create_mode = existing != nullptr ? 0600 : 0666;
    auto opened = open_replacement(folder, hidden_stem, create_mode, unnamed);
    if (!opened) {
        return fail(std::move(opened.error()));
    }
    if (!*opened) {
        return Attempt::WriteInPlace;
    }
    UniqueFd fd = std::move((*opened)->fd);
    TempFile temp((*opened)->named_path);

    if (existing != nullptr) {
        struct stat mine {};
        if (::fstat(fd.get(), &mine) != 0) {
            return os_error(errno);
        }
        if ((mine.st_uid != existing->st_uid || mine.st_gid != existing->st_gid) &&
            ::fchown(fd.get(), existing->st_uid, existing->st_gid) != 0) {
            return Attempt::WriteInPlace;
        }
        if (::fchmod(fd.get(), existing->st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0) {
            return Attempt::WriteInPlace;
        }
    }
    if (auto written = write_all(fd.get(), content); !written) {
        return fail(std::move(written.error()));
    }
    if (::fsync(fd.get()) != 0) {
        return os_error(errno);
    }
    std::string named_path = temp.path();
    if (named_path.empty()) {
        if (!link_unnamed(fd.get(), hidden_stem, named_path)) {
            return Attempt::RetryNamed;
        }
    }
    TempFile linked(named_path);
    temp.keep();
    if (const int closed = close_reporting(std::move(fd)); closed != 0) {
        return os_error(closed);
    }
    if (::rename(linked.path().c_str(), target.c_str()) != 0) {
        if (rename_cannot_replace(errno)) {
            return Attempt::WriteInPlace;
        }
        return os_error(errno);
    }
    linked.keep();
    // The new name must survive a crash too; a file system that cannot sync folders still has
    // the data, so this is best effort.
    UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        ::fsync(dir.get());
    }
    return Attempt::Replaced;
}

Result<Replaced> replace_atomically(const std::string &target, const struct stat *existing,
                                    std::string_view content) {
    auto attempt = replace_once(target, existing, content, true);
    if (attempt && *attempt == Attempt::RetryNamed) {
        attempt = replace_once(target, existing, content, false);
    }
    if (!attempt) {
        return fail(std::move(attempt.error()));
    }
    return *attempt == Attempt::Replaced ? Replaced::Yes : Replaced::WriteInPlace;
}

/// Opens `path` for writing without blocking on a named pipe, and refuses what is not a regular
/// file. `flags` adds O_CREAT where a missing file is to be made.
Result<UniqueFd> open_for_writing(const std::string &path, int flags) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags, 0666));
    if (!fd) {
        return os_error(errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return os_error(errno);
    }
    if (auto regular = require_regular_file(st.st_mode); !regular) {
        return fail(std::move(regular.error()));
    }
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
        return os_error(errno);
    }
    return fd;
}

/// The plain write: cut the file to nothing and write it again. Used where a replacement would
/// lose something (other hard links, owner, permissions) or the folder refuses new files.
Result<void> write_in_place(const std::string &path, UniqueFd fd, std::string_view content) {
    if (!fd) {
        auto opened = open_for_writing(path, O_CREAT);
        if (!opened) {
            return fail(std::move(opened.error()));
        }
        fd = std::move(*opened);
    }
    if (::ftruncate(fd.get(), 0) != 0) {
        return os_error(errno);
    }
    if (auto written = write_all(fd.get(), content); !written) {
        return written;
    }
    if (const int closed = close_reporting(std::move(fd)); closed != 0) {
        return os_error(closed);
    }
    return {};
}

} // namespace

Result<void> write_file(const std::string &path, const std::string &content) {
    if (auto checked = check_path(path); !checked) {
        return checked;
    }
    auto target = resolve_final_links(path);
    if (!target) {
        return fail(std::move(target.error()));
    }

    struct stat st {};
    if (::lstat(target->c_str(), &st) != 0) {
        if (errno != ENOENT) {
            return os_error(errno);
        }
        // A new file. A missing folder fails here with ENOENT, creating nothing.
        auto replaced = replace_atomically(*target, nullptr, content);
        if (!replaced) {
            return fail(std::move(replaced.error()));
        }
        if (*replaced == Replaced::Yes) {
            return {};
        }
        return write_in_place(*target, UniqueFd(), content);
    }

    if (auto regular = require_regular_file(st.st_mode); !regular) {
        return regular;
    }
    // Opening it for writing first keeps the rule that a file one may not write is not replaced.
    auto opened = open_for_writing(*target, O_NOFOLLOW);
    if (!opened) {
        return fail(std::move(opened.error()));
    }
    if (::fstat(opened->get(), &st) != 0) {
        return os_error(errno);
    }
    if (st.st_nlink <= 1) {
        auto replaced = replace_atomically(*target, &st, content);
        if (!replaced) {
            return fail(std::move(replaced.error()));
        }
        if (*replaced == Replaced::Yes) {
            return {};
        }
    }
    return write_in_place(*target, std::move(*opened), content);
}

} // namespace vellumax
