#include "commands/external_cli/strip_ansi.hpp"

#include <cstdint>

#include "platform/utf8.hpp"

namespace vellumax::external_cli {

namespace {

enum class State {
    Ground,
    Escape,       // right after ESC
    EscapeInter,  // after ESC and one or more intermediate characters
    ControlSeq,   // after ESC [: parameters and intermediates up to the final character
    OsCommand,    // after ESC ]: up to BEL or the next ESC
    ControlString // after ESC P, X, ^ or _: up to the next ESC
};

constexpr char32_t kEsc = 0x1B;
constexpr char32_t kBel = 0x07;
constexpr char32_t kCan = 0x18;
constexpr char32_t kSub = 0x1A;
constexpr char32_t kLineFeed = 0x0A;
constexpr char32_t kTab = 0x09;

} // namespace

std::string strip_ansi(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    State state = State::Ground;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::uint8_t lead = static_cast<std::uint8_t>(line[pos]);
        // Printable ASCII on the ground is by far the common case.
        if (state == State::Ground && lead >= 0x20 && lead < 0x80) {
            std::size_t end = pos + 1;
            while (end < line.size() && static_cast<std::uint8_t>(line[end]) >= 0x20 &&
                   static_cast<std::uint8_t>(line[end]) < 0x80) {
                ++end;
            }
            out.append(line.substr(pos, end - pos));
            pos = end;
            continue;
        }
        char32_t c = 0;
        std::size_t length = utf8::decode(line, pos, c);
        if (length == 0) {
            ++pos; // not UTF-8: dropped
            continue;
        }
        const std::string_view encoded = line.substr(pos, length);
        pos += length;

        // These act the same in every state.
        if (c == kCan || c == kSub) {
            state = State::Ground;
            continue;
        }
        if (c == kEsc) {
            state = State::Escape;
            continue;
        }
        switch (state) {
        case State::Ground:
            // A tab in the text stays: tab-indented code would lose its indentation.
            if (c == kLineFeed || c == kTab) {
                out.append(encoded);
            } else if (c >= 0x20 && !(c >= 0x80 && c <= 0x9F)) {
                out.append(encoded);
            }
            break;
        case State::Escape:
            if (c < 0x20) {
                // Executed inside the sequence: only the line feed leaves a trace.
                if (c == kLineFeed) {
                    out.push_back('\n');
                }
            } else if (c <= 0x2F) {
                state = State::EscapeInter;
            } else if (c == '[') {
                state = State::ControlSeq;
            } else if (c == ']') {
                state = State::OsCommand;
            } else if (c == 'P' || c == 'X' || c == '^' || c == '_') {
                state = State::ControlString;
            } else if (c <= 0x7E) {
                state = State::Ground; // the final character
            }
            break;
        case State::EscapeInter:
            if (c < 0x20) {
                if (c == kLineFeed) {
                    out.push_back('\n');
                }
            } else if (c >= 0x30 && c <= 0x7E) {
                state = State::Ground; // the final character
            }
            break;
        case State::ControlSeq:
            if (c < 0x20) {
                if (c == kLineFeed) {
                    out.push_back('\n');
                }
            } else if (c >= 0x40 && c <= 0x7E) {
                state = State::Ground; // the final character
            }
            break;
        case State::OsCommand:
            if (c == kBel) {
                state = State::Ground;
            }
            break;
        case State::ControlString:
            break;
        }
    }
    return out;
}

} // namespace vellumax::external_cli
