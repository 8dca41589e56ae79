/*
 * Wraps POSIX file calls in Result-returning helpers that turn errno into IoError values.
 * DirStream owns a DIR handle. open_dir, next_entry and entry_is_dir read a folder, and
 * remove_contents uses them to empty one through descriptors without following links, which
 * remove_tree builds on. write_all and read_all loop over partial transfers and EINTR in chunks of
 * at most max_chunk. make_dirs creates missing parents recursively, and user_base_dir picks a base
 * folder from an environment variable or HOME.
 */
#include "platform/files.hpp"

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

namespace vellumax {

namespace {

// Linux moves at most about 2 GiB per read or write call.
constexpr std::size_t max_chunk = std::size_t{1} << 30;

tl::unexpected<AppError> os_error(int code) {
    return fail(IoError::from_errno(code));
}

/// `path` without its last component ("" when it has a single one).
std::string parent_of(std::string_view path) {
    // Trailing slashes are dropped first, so "a/b/" gives "a"; "/x" gives "/", "/" gives "/" and
    // "x" gives "".
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    if (slash == 0) {
        return "/";
    }
    return std::string(path.substr(0, slash));
}

bool is_existing_dir(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Child {
    std::string name;
    bool is_dir;
};

/// Removes everything inside the folder open at `fd` (taken over), links included, not followed.
Result<void> remove_contents(UniqueFd fd) {
    // fdopendir takes over the descriptor only on success, so UniqueFd gives it up only after
    // that; on failure UniqueFd still closes it.
    DIR *raw = ::fdopendir(fd.get());
    if (raw == nullptr) {
        return os_error(errno);
    }
    (void)fd.release();
    DirStream dir(raw);

    // Gathered first, so that removing entries never disturbs the listing in progress.
    std::vector<Child> children;
    for (;;) {
        auto entry = next_entry(dir);
        if (!entry) {
            return fail(std::move(entry.error()));
        }
        if (*entry == nullptr) {
            break;
        }
        // is_dir never follows links, so a link to a folder is unlinked as a plain entry, not
        // entered.
        children.push_back({(*entry)->d_name, entry_is_dir(dir, **entry)});
    }

    for (const Child &child : children) {
        if (child.is_dir) {
            // O_NOFOLLOW makes the open fail rather than enter a link found at that name. ENOENT
            // means the entry vanished after listing and is skipped.
            UniqueFd sub(::openat(dir.fd(), child.name.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub) {
                if (errno == ENOENT) {
                    continue;
                }
                return os_error(errno);
            }
            // Recursion goes one level per nested folder, and each level keeps its own folder
            // open.
            if (auto removed = remove_contents(std::move(sub)); !removed) {
                return removed;
            }
            // A folder is removed only after its contents; ENOENT from either unlink counts as
            // already done.
            if (::unlinkat(dir.fd(), child.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
                return os_error(errno);
            }
        } else if (::unlinkat(dir.fd(), child.name.c_str(), 0) != 0 && errno != ENOENT) {
            return os_error(errno);
        }
    }
    return {};
}

} // namespace

// Closes any stream already held before taking the other's; assigning to itself changes nothing.
DirStream &DirStream::operator=(DirStream &&other) noexcept {
    if (this != &other) {
        if (dir_ != nullptr) {
            ::closedir(dir_);
        }
        dir_ = other.dir_;
        other.dir_ = nullptr;
    }
    return *this;
}

DirStream::~DirStream() {
    if (dir_ != nullptr) {
        ::closedir(dir_);
    }
}

Result<void> check_path(std::string_view path) {
    // A path with an embedded NUL would be cut short at the system call, so it is refused before
    // any call.
    if (path.find('\0') != std::string_view::npos) {
        return fail(IoError::custom("file name contained an unexpected NUL byte"));
    }
    return {};
}

bool is_not_found(int code) {
    return code == ENOENT || code == ENOTDIR;
}

// Adds one "/" unless the folder already ends with one; an empty folder gives "/name".
std::string join_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (out.empty() || out.back() != '/') {
        out += '/';
    }
    out += name;
    return out;
}

Result<DirStream> open_dir(const std::string &path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return os_error(errno);
    }
    DIR *dir = ::fdopendir(fd.get());
    if (dir == nullptr) {
        return os_error(errno);
    }
    (void)fd.release();
    return DirStream(dir);
}

Result<const dirent *> next_entry(DirStream &dir) {
    for (;;) {
        // readdir returns null both at the end and on error; errno is cleared first so the two can
        // be told apart.
        errno = 0;
        const dirent *entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return os_error(errno);
            }
            return nullptr;
        }
        const std::string_view name = entry->d_name;
        // "." and ".." are skipped, so callers see only real entries.
        if (name != "." && name != "..") {
            return entry;
        }
    }
}

bool entry_is_dir(const DirStream &dir, const dirent &entry) {
    // For DT_UNKNOWN, fstatat without following links decides, and a failed fstatat counts as not
    // a folder.
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_DIR;
    }
    struct stat st {};
    return ::fstatat(dir.fd(), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

Result<void> require_regular_file(mode_t mode) {
    if (S_ISREG(mode)) {
        return {};
    }
    if (S_ISDIR(mode)) {
        return os_error(EISDIR);
    }
    // Folders get EISDIR above; any other non-regular file is named by its kind in the message.
    const char *kind = S_ISFIFO(mode)   ? "a named pipe"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "an unknown kind of file";
    return fail(IoError::custom(std::string("not a regular file (") + kind + ")"));
}

int close_reporting(UniqueFd fd) {
    if (!fd) {
        return 0;
    }
    // The descriptor is released before close so UniqueFd does not close it again. The result is 0
    // on success, else close's errno.
    return ::close(fd.release()) == 0 ? 0 : errno;
}

Result<void> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // Each call moves at most max_chunk bytes; a partial write advances data and loops, and
        // EINTR retries.
        const ssize_t written = ::write(fd, data.data(), std::min(data.size(), max_chunk));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return os_error(errno);
        }
        // A write that moves zero bytes would loop forever, so it is an error.
        if (written == 0) {
            return fail(IoError::custom("failed to write whole buffer"));
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<std::string> read_all(int fd, std::size_t size_hint) {
    std::string buffer;
    std::size_t length = 0;
    try {
        // One byte beyond the expected size, so that a file of exactly that size needs no growth.
        buffer.resize(std::max<std::size_t>(size_hint, 4096) + 1);
        for (;;) {
            if (length == buffer.size()) {
                // Grows by doubling when full; a failed allocation is caught below and reported as
                // out of memory.
                buffer.resize(buffer.size() * 2);
            }
            const ssize_t got =
                ::read(fd, buffer.data() + length, std::min(buffer.size() - length, max_chunk));
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return os_error(errno);
            }
            if (got == 0) {
                break;
            }
            length += static_cast<std::size_t>(got);
        }
    } catch (const std::bad_alloc &) {
        return fail(IoError::custom("out of memory"));
    } catch (const std::length_error &) {
        return fail(IoError::custom("out of memory"));
    }
    // Trimmed to the bytes actually read.
    buffer.resize(length);
    return buffer;
}

// Tries the folder itself first. EEXIST is success only if a folder is there. Only ENOENT, a
// missing parent, leads to making the parent and trying again.
Result<void> make_dirs(const std::string &path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) == 0) {
        return {};
    }
    const int first = errno;
    if (first == EEXIST) {
        return is_existing_dir(path) ? Result<void>{} : os_error(first);
    }
    if (first != ENOENT) {
        return os_error(first);
    }
    const std::string parent = parent_of(path);
    // A path with no parent, or one that is its own parent ("/"), ends the recursion with the
    // first error.
    if (parent.empty() || parent == path) {
        return os_error(first);
    }
    if (auto made = make_dirs(parent, mode); !made) {
        return made;
    }
    // EEXIST after the parent is made means the folder appeared meanwhile; that is accepted if it
    // is a folder.
    if (::mkdir(path.c_str(), mode) == 0 || (errno == EEXIST && is_existing_dir(path))) {
        return {};
    }
    return os_error(errno);
}

Result<void> remove_tree(const std::string &path) {
    // A trailing "/" would make the system follow a link at the end of the path.
    std::string top = path;
    while (top.size() > 1 && top.back() == '/') {
        top.pop_back();
    }
    // O_NOFOLLOW refuses a link at the top, and ELOOP is reported as ENOTDIR, so a link to a
    // folder is left in place.
    UniqueFd fd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        return os_error(errno == ELOOP ? ENOTDIR : errno);
    }
    // The root cannot be removed; refuse before emptying it rather than after.
    struct stat here {};
    struct stat root {};
    // Compares device and inode with those of "/"; if either stat fails, the check is skipped.
    if (::fstat(fd.get(), &here) == 0 && ::stat("/", &root) == 0 && here.st_dev == root.st_dev &&
        here.st_ino == root.st_ino) {
        return os_error(EBUSY);
    }
    if (auto removed = remove_contents(std::move(fd)); !removed) {
        return removed;
    }
    // ENOENT here means the folder is already gone, which counts as success.
    if (::rmdir(top.c_str()) != 0 && errno != ENOENT) {
        return os_error(errno);
    }
    return {};
}

std::optional<std::string> user_base_dir(const char* variable, std::string_view home_relative) {
    const char* value = std::getenv(variable);
    // Only an absolute value counts; otherwise HOME joined with home_relative is used, and with
    // neither usable the result is absent.
    if (value != nullptr && value[0] == '/') {
        return std::string(value);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return join_path(home, home_relative);
    }
    return std::nullopt;
}

} // namespace vellumax
