#include "platform/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace vellumax {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

/// The sequence that starts at `p`: its length and whether it is well-formed. An ill-formed one
/// has the length of its maximal subpart (at least 1), which becomes one U+FFFD.
struct Sequence {
    std::size_t length;
    bool valid;
};

Sequence sequence_at(const unsigned char *p, const unsigned char *end) {
    const unsigned char lead = *p;
    if (lead < 0x80) {
        return {1, true};
    }
    std::size_t needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0) {
            lower = 0xA0; // overlong
        } else if (lead == 0xED) {
            upper = 0x9F; // surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0) {
            lower = 0x90; // overlong
        } else if (lead == 0xF4) {
            upper = 0x8F; // beyond U+10FFFF
        }
    } else {
        return {1, false};
    }
    for (std::size_t k = 1; k <= needed; ++k) {
        if (p + k >= end) {
            return {k, false}; // cut off at the end: the whole start is one subpart
        }
        const unsigned char c = p[k];
        if (c < lower || c > upper) {
            return {k, false}; // `c` starts the next sequence
        }
        lower = 0x80;
        upper = 0xBF;
    }
    return {needed + 1, true};
}

/// Offset of the first ill-formed sequence at or after `from`, or `size` when there is none.
std::size_t valid_run_end(const unsigned char *data, std::size_t size, std::size_t from) {
    constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
    std::size_t i = from;
    while (i < size) {
        // Plain ASCII dominates real files: skip it eight bytes at a time.
        while (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if ((word & high_bits) != 0) {
                break;
            }
            i += 8;
        }
        if (i >= size) {
            break;
        }
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        const Sequence seq = sequence_at(data + i, data + size);
        if (!seq.valid) {
            return i;
        }
        i += seq.length;
    }
    return size;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    return valid_run_end(data, bytes.size(), 0) == bytes.size();
}

std::string utf8_lossy(std::string bytes) {
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = valid_run_end(data, size, 0);
    if (i == size) {
        return bytes;
    }
    std::string out;
    out.reserve(size + size / 8);
    out.append(bytes, 0, i);
    while (i < size) {
        const Sequence bad = sequence_at(data + i, data + size);
        out += replacement;
        i += bad.length;
        const std::size_t next = valid_run_end(data, size, i);
        out.append(bytes, i, next - i);
        i = next;
    }
    return out;
}

} // namespace vellumax
