#pragma once

#include <string>
#include <string_view>

namespace vellumax {

/// Whether `bytes` is well-formed UTF-8 throughout.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

/// `bytes` as UTF-8 text: well-formed sequences stay, each maximal ill-formed subpart becomes one
/// U+FFFD (the WHATWG decoder's result). Returns the input unchanged, without copying, when it is
/// well-formed already.
[[nodiscard]] std::string utf8_lossy(std::string bytes);

} // namespace vellumax
