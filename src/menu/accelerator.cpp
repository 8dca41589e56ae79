/*
 * Turns a menu accelerator such as "CmdOrCtrl+Shift+S" into GTK's notation. to_gtk_accelerator
 * splits the text at every "+". Each part but the last is looked up, ignoring case, in the
 * modifiers table, and each distinct GTK modifier is added once. The last part goes through
 * gtk_key. An unknown modifier or an unusable key makes the whole result absent.
 */
#include "menu/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace vellumax::menu {
namespace {

struct Modifier {
    std::string_view name;
    std::string_view gtk;
};

// Several names share one GTK modifier; "cmdorctrl", "commandorcontrol", "ctrl" and "control" all
// become "<Control>".
constexpr std::array<Modifier, 8> modifiers = {{
    {"cmdorctrl", "<Control>"},
    {"commandorcontrol", "<Control>"},
    {"ctrl", "<Control>"},
    {"control", "<Control>"},
    {"shift", "<Shift>"},
    {"alt", "<Alt>"},
    {"option", "<Alt>"},
    {"super", "<Super>"},
}};

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Accepts "F1" to "F24" in either case; "F0" and "F25" fail the range check, and "F123" fails the
// length test before any digit is read.
bool is_function_key(std::string_view key) {
    if (key.size() < 2 || key.size() > 3 || (key[0] != 'F' && key[0] != 'f')) {
        return false;
    }
    int number = 0;
    for (char c : key.substr(1)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    return number >= 1 && number <= 24;
}

// A single letter or digit is lowercased ("S" gives "s"), and a function key gets an uppercase "F"
// ("f5" gives "F5"). Anything else, "" included, has no form here.
std::optional<std::string> gtk_key(std::string_view key) {
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
        return lower(key);
    }
    if (is_function_key(key)) {
        return "F" + std::string(key.substr(1));
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> to_gtk_accelerator(std::string_view accelerator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto plus = accelerator.find('+', start);
        // On the last part plus is npos, so plus - start is huge, but substr clamps the count and
        // the part runs to the end.
        parts.push_back(accelerator.substr(start, plus - start));
        if (plus == std::string_view::npos) {
            break;
        }
        start = plus + 1;
    }
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto name = lower(parts[i]);
        const auto found = std::find_if(modifiers.begin(), modifiers.end(),
                                        [&](const Modifier &m) { return m.name == name; });
        if (found == modifiers.end()) {
            return std::nullopt;
        }
        // A repeated modifier, as in "Ctrl+CmdOrCtrl+S", adds "<Control>" only once.
        if (out.find(found->gtk) == std::string::npos) {
            out += found->gtk;
        }
    }
    // The split always pushes at least one part, so back() is valid; "Ctrl+" leaves an empty last
    // part and so no key.
    auto key = gtk_key(parts.back());
    if (!key) {
        return std::nullopt;
    }
    return out + *key;
}

} // namespace vellumax::menu
