/*
 * Checks `latin_shortcut_character`, which gives the Latin character a shortcut should use when
 * the active group writes another script. If the layout has a Latin group, that group's character
 * for the key wins; otherwise the US character is used. When the active group is already Latin, or
 * the key writes nothing, the result is 0, meaning the key is read as it is. `us_character` maps
 * the X keycodes of the character-key rows to their US characters.
 */
#include "shell/latin_keys.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vellumax::shell {
namespace {

// X keycodes of the keys used below (Linux input code + 8).
constexpr unsigned key_a = 38;
constexpr unsigned key_s = 39;
constexpr unsigned key_d = 40;
constexpr unsigned key_k = 45;
constexpr unsigned key_w = 25;
constexpr unsigned key_y = 29;
constexpr unsigned key_q = 24;
constexpr unsigned key_slash = 61;
constexpr unsigned key_enter = 36;

using Group = std::map<unsigned, char32_t>;

// The parts of real layouts that matter here: each group's character of a few keys.
const Group us = {{key_a, U'a'}, {key_s, U's'}, {key_d, U'd'}, {key_k, U'k'},
                  {key_w, U'w'}, {key_y, U'y'}, {key_q, U'q'}, {key_slash, U'/'}};
// A Cyrillic group: each key writes a non-Latin character, and the slash key writes `.`.
const Group ua = {{key_a, U'ф'}, {key_s, U'і'}, {key_d, U'в'}, {key_k, U'л'},
                  {key_w, U'ц'}, {key_y, U'н'}, {key_q, U'й'}, {key_slash, U'.'}};
const Group de = {{key_a, U'a'}, {key_s, U's'}, {key_d, U'd'}, {key_k, U'k'},
                  {key_w, U'w'}, {key_y, U'z'}, {key_q, U'q'}, {key_slash, U'-'}};
// The French group swaps A with Q and Z with W.
const Group fr = {{key_a, U'q'}, {key_s, U's'}, {key_d, U'd'}, {key_k, U'k'},
                  {key_w, U'z'}, {key_y, U'y'}, {key_q, U'a'}, {key_slash, U'!'}};

KeyCharacter layout(std::vector<Group> groups) {
    return [groups = std::move(groups)](unsigned keycode, int group) -> char32_t {
        // The group index wraps around the count of groups.
        const Group &chosen = groups[static_cast<std::size_t>(group) % groups.size()];
        const auto found = chosen.find(keycode);
        // A keycode missing from the group writes nothing, shown as 0.
        return found != chosen.end() ? found->second : 0;
    };
}

TEST(LatinKeys, ShortcutsReadTheLatinCharacterOfTheKeyOnlyWhereTheGroupWritesAnotherScript) {
    struct Case {
        std::string name;
        std::vector<Group> groups;
        int group;
        unsigned keycode;
        char32_t expected; // 0: the key is read as it is
    };
    // In the two-group rows, the Latin group's own character wins over the US one: `de` gives `z`
    // on the US Y key and `fr` gives `a` on the US Q key.
    const std::vector<Case> cases = {
        {"us: read as it is", {us}, 0, key_s, 0},
        {"ua only: the US key S", {ua}, 0, key_s, U's'},
        {"ua only: the key of \"/\" on a US keyboard, where ua writes \".\"",
         {ua},
         0,
         key_slash,
         U'/'},
        {"ua only: Ctrl+Shift+K's key", {ua}, 0, key_k, U'k'},
        {"us,ua on the Ukrainian group: the us group's D", {us, ua}, 1, key_d, U'd'},
        {"us,ua on the us group: as it is", {us, ua}, 0, key_d, 0},
        {"ua,de on the Ukrainian group: the German group's Z, not the US Y",
         {ua, de},
         0,
         key_y,
         U'z'},
        {"ua,fr: the French group's A where the US has Q", {ua, fr}, 0, key_q, U'a'},
        {"de: Latin, its own Z stays", {de}, 0, key_y, 0},
        {"fr: Latin (its A key writes q), read as it is", {fr}, 0, key_a, 0},
        {"ua only: Enter writes nothing and stays Enter", {ua}, 0, key_enter, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const KeyCharacter character = layout(c.groups);
        EXPECT_EQ(
            latin_shortcut_character(c.keycode, c.group, character(c.keycode, c.group), character),
            c.expected);
    }
}

TEST(LatinKeys, UsCharactersCoverTheRowsOfCharacterKeysOnly) {
    EXPECT_EQ(us_character(10), U'1');
    EXPECT_EQ(us_character(21), U'=');
    EXPECT_EQ(us_character(key_q), U'q');
    EXPECT_EQ(us_character(key_a), U'a');
    EXPECT_EQ(us_character(49), U'`');
    EXPECT_EQ(us_character(51), U'\\');
    EXPECT_EQ(us_character(key_slash), U'/');
    // Keycodes outside the character rows, or between them, give 0.
    for (const unsigned other : {0U, 8U, 9U, 22U, 23U, key_enter, 50U, 62U, 255U}) {
        EXPECT_EQ(us_character(other), 0U) << other;
    }
}

} // namespace
} // namespace vellumax::shell
