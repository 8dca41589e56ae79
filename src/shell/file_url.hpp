#pragma once

// The image files the page may show: URLs of the file scheme and what each request is answered
// with. Only files with an image extension are served, read-only, by their absolute path.

#include <optional>
#include <string>
#include <string_view>

namespace vellumax::shell {

inline constexpr std::string_view file_scheme = "vellumax-file";
inline constexpr std::string_view file_url_prefix = "vellumax-file://localhost";

/// The URL of the file at `path` (every byte but unreserved characters and "/" percent-encoded).
[[nodiscard]] std::string file_url_for_path(std::string_view path);

/// The absolute path a URL of the file scheme names, or none when the URL is not one, is not
/// absolute, holds a bad escape or a NUL byte, or names a "." or ".." segment.
[[nodiscard]] std::optional<std::string> path_for_file_url(std::string_view url);

/// The content type served for `path`, or none when its extension is not an image's.
[[nodiscard]] std::optional<std::string> image_content_type(std::string_view path);

struct FileResponse {
    int status = 200;
    std::string content_type;
    std::string body;
};

/// Answers one request of the file scheme: 200 with the file's bytes; 403 for a path that is not
/// an image; 404 for a missing file or one that is not a regular file (or cannot be read).
[[nodiscard]] FileResponse serve_file_url(std::string_view url);

} // namespace vellumax::shell
