#pragma once

#include <string>

#include "main/app_error.hpp"

namespace vellumax {

/// The body of the `write_file` command: writes `content`'s bytes as the whole file at `path`.
[[nodiscard]] Result<void> write_file(const std::string& path, const std::string& content);

} // namespace vellumax
