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
        if (!kept_) {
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

/// Writes `content` to a new file beside `target` and renames it over `target`, so that a failure
/// part-way leaves the old file as it was. `existing` is the target's status, if it exists; its
/// permission bits and owner are carried over, and where they cannot be the caller writes in place.
Result<Replaced> replace_atomically(const std::string &target, const struct stat *existing,
                                    std::string_view content) {
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::size_t stem = std::min(base.size(), max_temp_stem);
    while (stem > 0 && stem < base.size() &&
           (static_cast<unsigned char>(base[stem]) & 0xC0) == 0x80) {
        --stem; // never cut a character in two
    }

    // A new file takes the usual mode (umask applied); a replacement starts private and gets the
    // old file's bits once the owner is right.
    const mode_t create_mode = existing != nullptr ? 0600 : 0666;
    UniqueFd fd;
    std::string temp_path;
    for (int attempt = 0; attempt < max_temp_attempts && !fd; ++attempt) {
        temp_path = folder + "." + base.substr(0, stem) + "." + random_suffix() + ".tmp";
        fd.reset(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        create_mode));
        if (!fd && errno != EEXIST) {
            if (denied(errno)) {
                return Replaced::WriteInPlace;
            }
            return os_error(errno);
        }
    }
    if (!fd) {
        return os_error(EEXIST);
    }
    TempFile temp(temp_path);

    if (existing != nullptr) {
        struct stat mine {};
        if (::fstat(fd.get(), &mine) != 0) {
            return os_error(errno);
        }
        if ((mine.st_uid != existing->st_uid || mine.st_gid != existing->st_gid) &&
            ::fchown(fd.get(), existing->st_uid, existing->st_gid) != 0) {
            return Replaced::WriteInPlace;
        }
        if (::fchmod(fd.get(), existing->st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0) {
            return Replaced::WriteInPlace;
        }
    }
    if (auto written = write_all(fd.get(), content); !written) {
        return fail(std::move(written.error()));
    }
    if (::fsync(fd.get()) != 0) {
        return os_error(errno);
    }
    if (const int closed = close_reporting(std::move(fd)); closed != 0) {
        return os_error(closed);
    }
    if (::rename(temp.path().c_str(), target.c_str()) != 0) {
        // A sticky folder lets only the owner replace the file, though it may be writable.
        if (errno == EACCES || errno == EPERM) {
            return Replaced::WriteInPlace;
        }
        return os_error(errno);
    }
    temp.keep();
    // The new name must survive a crash too; a file system that cannot sync folders still has
    // the data, so this is best effort.
    UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        ::fsync(dir.get());
    }
    return Replaced::Yes;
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
