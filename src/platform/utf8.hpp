#pragma once

#include <cstddef>
#include <cstdint>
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

// Code points, for the places that clean or trim text by character rather than by byte.
namespace vellumax::utf8 {


/// Decodes the code point that starts at `text[pos]`, strictly (no overlong forms, surrogates or
/// values above U+10FFFF). Returns its length in bytes, or 0 when the bytes there are not UTF-8.
[[nodiscard]] inline std::size_t decode(std::string_view text, std::size_t pos, char32_t &out) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    out = value;
    return length;
}

/// The Unicode White_Space characters.
[[nodiscard]] inline bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

/// `text` without the white space at its start.
[[nodiscard]] inline std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = 0;
        const std::size_t length = decode(text, pos, c);
        if (length == 0 || !is_white_space(c)) {
            break;
        }
        pos += length;
    }
    return text.substr(pos);
}

/// `text` without the white space at its end.
[[nodiscard]] inline std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80 &&
               end - start < 4) {
            --start;
        }
        char32_t c = 0;
        const std::size_t length = decode(text, start, c);
        if (length != end - start || !is_white_space(c)) {
            break;
        }
        end = start;
    }
    return text.substr(0, end);
}

[[nodiscard]] inline std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

} // namespace vellumax::utf8
