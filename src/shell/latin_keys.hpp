#pragma once

// How a shortcut reads a key on a keyboard layout that does not write Latin letters: as the
// Latin character of the same key, the way GTK applications and browsers read shortcuts.

#include <functional>

namespace vellumax::shell {

/// The character (a Unicode code point) that the key with X keycode `keycode` writes in the
/// layout's group `group` without modifiers; 0 for none. Groups past the last wrap around.
using KeyCharacter = std::function<char32_t(unsigned keycode, int group)>;

/// The unshifted character of the key with X keycode `keycode` on a US keyboard, or 0.
[[nodiscard]] char32_t us_character(unsigned keycode);

/// Whether `group` of the layout writes Latin letters (judged by its key where the US has A).
[[nodiscard]] bool is_latin_group(const KeyCharacter &character, int group);

/// For a key that wrote `produced` in `group`: the character a shortcut reads it as. On a group
/// that writes Latin letters, 0 (the key reads as it is). Otherwise the key's character in the
/// first Latin group of the layout, else its US character; 0 when that is no character either,
/// or when the key writes none (Enter, the arrows).
[[nodiscard]] char32_t latin_shortcut_character(unsigned keycode, int group, char32_t produced,
                                                const KeyCharacter &character);

} // namespace vellumax::shell
