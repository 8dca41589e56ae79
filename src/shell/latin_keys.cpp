#include "shell/latin_keys.hpp"

#include <iterator>
#include <string_view>

namespace vellumax::shell {

namespace {

// X keycodes are the Linux input codes plus 8.
constexpr unsigned x_keycode_offset = 8;

struct UsRow {
    unsigned first_code; // the Linux input code of the row's first key
    std::string_view characters;
};
constexpr UsRow us_rows[] = {
    {2, "1234567890-="},  // KEY_1 ...
    {16, "qwertyuiop[]"}, // KEY_Q ...
    {30, "asdfghjkl;'`"}, // KEY_A ...
    {43, "\\zxcvbnm,./"}, // KEY_BACKSLASH ...
};
constexpr unsigned us_a_keycode = 30 + x_keycode_offset;

// X has at most four groups.
constexpr int max_groups = 4;

} // namespace

char32_t us_character(unsigned keycode) {
    if (keycode < x_keycode_offset) {
        return 0;
    }
    const unsigned code = keycode - x_keycode_offset;
    for (const auto &row : us_rows) {
        if (code >= row.first_code && code - row.first_code < row.characters.size()) {
            return static_cast<unsigned char>(row.characters[code - row.first_code]);
        }
    }
    return 0;
}

bool is_latin_group(const KeyCharacter &character, int group) {
    const char32_t letter = character(us_a_keycode, group);
    // Basic Latin and Latin-1 to Latin Extended-B: the letter of every Latin layout there.
    return (letter >= U'a' && letter <= U'z') ||
           (letter >= 0xC0 && letter < 0x250 && letter != 0xD7 && letter != 0xF7);
}

char32_t latin_shortcut_character(unsigned keycode, int group, char32_t produced,
                                  const KeyCharacter &character) {
    if (produced == 0 || is_latin_group(character, group)) {
        return 0;
    }
    for (int other = 0; other < max_groups; ++other) {
        if (other != group && is_latin_group(character, other)) {
            return character(keycode, other);
        }
    }
    return us_character(keycode);
}

} // namespace vellumax::shell
