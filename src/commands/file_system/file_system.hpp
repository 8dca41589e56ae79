#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "main/app_error.hpp"

namespace vellumax::file_system {

/// One entry of a folder listing.
struct DirEntry {
    bool is_dir = false;
    std::string name;
    std::string path;
};

void to_json(nlohmann::json &json, const DirEntry &entry);

/// The whole file as text; each ill-formed UTF-8 sequence becomes one U+FFFD.
[[nodiscard]] Result<std::string> read_file(const std::string &path);
/// The whole file's bytes as they are, with the failures of `read_file`.
[[nodiscard]] Result<std::string> read_file_bytes(const std::string &path);
/// One level of a folder, in the system's order, without "." and "..".
[[nodiscard]] Result<std::vector<DirEntry>> read_dir(const std::string &path);
/// Removes a file; a missing file or folder is success.
[[nodiscard]] Result<void> remove_file(const std::string &path);
/// Leaves the folder existing and empty, creating it and its parents when missing.
[[nodiscard]] Result<void> clear_dir(const std::string &path);
/// "Untitled-" and the whole seconds since 1970; nothing is created on disk.
[[nodiscard]] Result<std::string> create_new_file();
/// The new-file name for the clock reading `now`; a reading before 1970 is an error.
[[nodiscard]] Result<std::string> untitled_name(std::chrono::system_clock::time_point now);
/// The per-user drafts folder, created when missing.
[[nodiscard]] Result<std::string> drafts_dir();

} // namespace vellumax::file_system
