#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "main/app_error.hpp"
#include "platform/unique_fd.hpp"

namespace vellumax {

/// Sole owner of an open folder stream; closes it (and its descriptor) when it goes.
class DirStream {
public:
    DirStream() = default;
    explicit DirStream(DIR *dir) : dir_(dir) {}
    DirStream(const DirStream &) = delete;
    DirStream &operator=(const DirStream &) = delete;
    DirStream(DirStream &&other) noexcept : dir_(other.dir_) { other.dir_ = nullptr; }
    DirStream &operator=(DirStream &&other) noexcept;
    ~DirStream();

    [[nodiscard]] DIR *get() const { return dir_; }
    [[nodiscard]] int fd() const { return ::dirfd(dir_); }
    explicit operator bool() const { return dir_ != nullptr; }

private:
    DIR *dir_ = nullptr;
};

/// Refuses a path holding a NUL byte, which the system would silently cut short.
[[nodiscard]] Result<void> check_path(std::string_view path);

/// Whether an errno says that a path or one of its folders does not exist.
[[nodiscard]] bool is_not_found(int code);

/// `folder` + "/" + `name`; no "/" is added when `folder` ends in one already.
[[nodiscard]] std::string join_path(std::string_view folder, std::string_view name);

/// A per-user base folder: `$variable` when it is absolute, else `home_relative` under an absolute
/// `$HOME`; none when neither gives a folder (e.g. "XDG_DATA_HOME" and ".local/share").
[[nodiscard]] std::optional<std::string> user_base_dir(const char* variable, std::string_view home_relative);

/// Opens a folder for listing (close-on-exec, links at the end followed).
[[nodiscard]] Result<DirStream> open_dir(const std::string &path);

/// The next entry of `dir`, or nullptr at its end; "." and ".." are skipped.
[[nodiscard]] Result<const dirent *> next_entry(DirStream &dir);

/// Whether an entry is a folder itself (a link to one is not), from its type or, where the file
/// system does not report types, from lstat.
[[nodiscard]] bool entry_is_dir(const DirStream &dir, const dirent &entry);

/// Refuses what open would block on or cannot read as a document: a folder with EISDIR, a named
/// pipe, device or socket with a plain error.
[[nodiscard]] Result<void> require_regular_file(mode_t mode);

/// Closes `fd` now and gives close's own result (0 or the errno): a writer learns there of data
/// the system could not store (NFS, quotas).
[[nodiscard]] int close_reporting(UniqueFd fd);

/// Writes every byte, repeating partial and interrupted writes.
[[nodiscard]] Result<void> write_all(int fd, std::string_view data);

/// Reads to the end of the file; `size_hint` is the expected size.
[[nodiscard]] Result<std::string> read_all(int fd, std::size_t size_hint);

/// Creates `path` and every missing folder above it; an existing folder is no error.
[[nodiscard]] Result<void> make_dirs(const std::string &path, mode_t mode);

/// Removes the folder `path` and everything beneath it without following any link. Fails with
/// ENOTDIR, removing nothing, when `path` is not a folder itself (a link to one included).
[[nodiscard]] Result<void> remove_tree(const std::string &path);

} // namespace vellumax
