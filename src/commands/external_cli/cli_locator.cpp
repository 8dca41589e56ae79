/*
 * Finds an external tool's executable by trying sources in a fixed order: a NAME_BIN environment
 * variable, a per-user folder under LOCALAPPDATA, three fixed bin folders, `which`, and a login
 * shell's `command -v`. The first path that exists wins. Output from the two lookups is decoded
 * from UTF-8 with bad bytes replaced, trimmed of Unicode white space, re-encoded, and only then
 * checked to exist. The cancel signal goes to both lookups, and once raised it stops the search
 * before the login shell is started.
 */
#include "commands/external_cli/cli_locator.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/process.hpp"
#include "platform/utf8.hpp"

namespace vellumax::external_cli {

namespace {

// Empty paths and paths with an embedded NUL are refused, because c_str() would cut the name
// short. stat follows links, and any kind of file, folders included, counts as existing.
bool exists(const std::string &path) {
    struct stat info {};
    return !path.empty() && path.find('\0') == std::string::npos &&
           ::stat(path.c_str(), &info) == 0;
}

/// A variable that is set and valid UTF-8.
std::optional<std::string> variable(const std::string &name) {
    // Values that are not valid UTF-8 are treated as unset.
    const char *value = std::getenv(name.c_str());
    if (value == nullptr || !is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

/// The lookup's output as UTF-8 (invalid sequences become U+FFFD), white space trimmed.
std::string clean_lookup_output(const std::string &raw) {
    std::u32string points;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        char32_t c = 0;
        const std::size_t length = utf8::decode(raw, pos, c);
        // A length of 0 marks a byte that does not start a valid sequence: it becomes U+FFFD, and
        // decoding resumes at the next byte.
        if (length == 0) {
            points.push_back(0xFFFD);
            ++pos;
        } else {
            points.push_back(c);
            pos += length;
        }
    }
    std::size_t begin = 0;
    std::size_t end = points.size();
    // Trimming works on code points, so "  /usr/bin/tool\n" becomes "/usr/bin/tool".
    while (begin < end && is_white_space(points[begin])) {
        ++begin;
    }
    while (end > begin && is_white_space(points[end - 1])) {
        --end;
    }
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        const char32_t c = points[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::optional<std::string> lookup(const process::SpawnSpec &spec,
                                  const process::CaptureLimits &limits) {
    const auto output = process::capture_output(spec, limits);
    if (!output) {
        return std::nullopt;
    }
    std::string candidate = clean_lookup_output(*output);
    if (exists(candidate)) {
        return candidate;
    }
    return std::nullopt;
}

} // namespace

std::string binary_variable(std::string_view tool) {
    std::string name;
    for (const char c : tool) {
        // Only ASCII a to z are upper-cased, so "my-tool" gives "MY-TOOL_BIN".
        name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return name + "_BIN";
}

std::optional<std::string> resolve_cli_binary(std::string_view tool,
                                              const process::CancelSignal *cancel) {
    const std::string name(tool);
    if (auto path = variable(binary_variable(tool)); path && exists(*path)) {
        return path;
    }
    if (auto base = variable("LOCALAPPDATA")) {
        std::string path = *base + "/Vellumax/bin/" + name + ".exe";
        if (exists(path)) {
            return path;
        }
    }
    for (const char *prefix : {"/opt/homebrew/bin/", "/usr/local/bin/", "/usr/bin/"}) {
        std::string path = prefix + name;
        if (exists(path)) {
            return path;
        }
    }
    // `which` gets no output limit; the login-shell lookup below is bounded by kLoginLookupLimit.
    if (auto found = lookup({"which", {name}, std::nullopt, process::Stdin::Closed},
                            {std::nullopt, cancel})) {
        return found;
    }
    if (cancel != nullptr && cancel->raised()) {
        return std::nullopt;
    }
    // -lc runs the command in a login shell, so folders that its start-up files add to PATH are
    // searched too.
    if (auto found = lookup({process::login_shell(),
                             {"-lc", "command -v " + name},
                             std::nullopt,
                             process::Stdin::Closed},
                            {kLoginLookupLimit, cancel})) {
        return found;
    }
    return std::nullopt;
}

} // namespace vellumax::external_cli
