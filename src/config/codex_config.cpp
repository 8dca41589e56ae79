/*
 * Finds and edits the codex tool's config.toml. codex_config_path takes the folder from
 * CODEX_HOME, or from HOME plus ".codex", creates it and appends the file name. codex_config_set
 * reads the current file, replaces every line that assigns the key with one new setting (or puts
 * the setting first when no line does), and saves the result through write_file. is_toml_literal
 * decides whether the value is written bare or as a quoted basic string.
 */
#include "config/codex_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "main/write_file.hpp"
#include "platform/files.hpp"
#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"

namespace vellumax::config {

namespace {

// A variable that is unset or not valid UTF-8 counts as absent, so an unreadable CODEX_HOME falls
// through to HOME.
std::optional<std::string> variable(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

// An empty folder gives the bare name, so the file is then named relative to the working folder.
std::string join(const std::string &folder, const std::string &name) {
    if (folder.empty()) {
        return name;
    }
    if (folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

// Only `text` is folded, and only its ASCII letters; `lower` must already be lower case.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Accepts an optional sign followed by inf, infinity or nan, or by digits with an optional
// fraction and exponent: "1.", ".5" and "-2e10" pass, while ".", "1e" and "1_000" fail.
bool is_number(std::string_view t) {
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        t.remove_prefix(1);
    }
    if (equals_ignoring_ascii_case(t, "inf") || equals_ignoring_ascii_case(t, "infinity") ||
        equals_ignoring_ascii_case(t, "nan")) {
        return true;
    }
    std::size_t pos = 0;
    std::size_t whole_digits = 0;
    while (pos < t.size() && is_digit(t[pos])) {
        ++pos;
        ++whole_digits;
    }
    std::size_t fraction_digits = 0;
    if (pos < t.size() && t[pos] == '.') {
        ++pos;
        while (pos < t.size() && is_digit(t[pos])) {
            ++pos;
            ++fraction_digits;
        }
    }
    // At least one digit is needed on one side of the point, so a lone "." is not a number.
    if (whole_digits == 0 && fraction_digits == 0) {
        return false;
    }
    if (pos < t.size() && (t[pos] == 'e' || t[pos] == 'E')) {
        ++pos;
        if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
            ++pos;
        }
        std::size_t exponent_digits = 0;
        while (pos < t.size() && is_digit(t[pos])) {
            ++pos;
            ++exponent_digits;
        }
        if (exponent_digits == 0) {
            return false;
        }
    }
    return pos == t.size();
}

// Only the first and last characters are compared, so "[1, 2]" and "'x'" both count as enclosed.
bool is_enclosed(std::string_view t) {
    if (t.empty()) {
        return false;
    }
    const char open = t.front();
    const char close = t.back();
    return (open == '"' && close == '"') || (open == '\'' && close == '\'') ||
           (open == '[' && close == ']') || (open == '{' && close == '}');
}

std::string basic_string(std::string_view value) {
    std::string out = "\"";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            // The tab stays literal, which a TOML basic string allows.
            out += '\t';
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool is_ascii_blank(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Matches a line whose text after leading blanks starts with the exact key, followed by optional
// blanks and '='; for the key "model", "  model = x" and "model=x" match, but "model_provider = x"
// does not.
bool is_setting_line(std::string_view line, std::string_view key) {
    std::string_view rest = utf8::trim_start(line);
    if (rest.substr(0, key.size()) != key) {
        return false;
    }
    rest.remove_prefix(key.size());
    std::size_t pos = 0;
    while (pos < rest.size() && is_ascii_blank(rest[pos])) {
        ++pos;
    }
    return pos < rest.size() && rest[pos] == '=';
}

/// The whole file as text; a missing file is the empty text.
Result<std::string> read_config(const std::string &path) {
    // O_NONBLOCK keeps a FIFO of that name from blocking the open; it is refused just below.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        // Only a missing file is the empty text; any other open failure is returned.
        if (errno == ENOENT) {
            return std::string();
        }
        return fail(IoError::last());
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return fail(IoError::last());
    }
    // A folder gives the system's own "Is a directory"; a pipe or device is refused.
    if (auto regular = require_regular_file(info.st_mode); !regular) {
        return fail(std::move(regular.error()));
    }
    std::string text;
    char buffer[8192];
    // Reads until read returns 0, retrying reads interrupted by a signal.
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(IoError::last());
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // The check runs on the whole file, so a multi-byte character split across two reads is still
    // judged whole.
    if (!is_valid_utf8(text)) {
        return fail(IoError::custom("stream did not contain valid UTF-8"));
    }
    return text;
}

} // namespace

// CODEX_HOME wins over HOME; with neither usable the result is a Config error.
Result<std::string> codex_config_path() {
    std::string folder;
    if (auto home = variable("CODEX_HOME")) {
        folder = std::move(*home);
    } else if (auto user_home = variable("HOME")) {
        folder = join(*user_home, ".codex");
    } else {
        return fail(AppError::config("HOME not set"));
    }
    if (folder.find('\0') != std::string::npos) {
        return fail(IoError::custom("file name contained an unexpected NUL byte"));
    }
    // An empty folder is not created; create_directories succeeds when the folder already exists,
    // and any failure keeps its errno value.
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            return fail(IoError::from_errno(error.value()));
        }
    }
    return join(folder, "config.toml");
}

// After trimming, true or false in any ASCII case, a number, or text enclosed by matching quotes
// or brackets is bare; "  42 " is written as 42, while hello is written as "hello".
bool is_toml_literal(std::string_view value) {
    const std::string_view t = utf8::trim(value);
    if (t.empty()) {
        return false;
    }
    return equals_ignoring_ascii_case(t, "true") || equals_ignoring_ascii_case(t, "false") ||
           is_number(t) || is_enclosed(t);
}

Result<void> codex_config_set(const std::string &key, const std::string &value) {
    // Either would split the setting over two lines and leave the file unreadable to the tool.
    if (has_line_break(key)) {
        return fail(AppError::config("key must not contain a line break"));
    }
    const bool bare = is_toml_literal(value);
    // A bare value is written trimmed, so only a line break inside what remains would split it.
    if (bare && has_line_break(utf8::trim(value))) {
        return fail(AppError::config("a bare value must not contain a line break"));
    }
    auto path = codex_config_path();
    if (!path) {
        return fail(std::move(path.error()));
    }
    auto text = read_config(*path);
    if (!text) {
        return fail(std::move(text.error()));
    }
    // Each setting is the key as given, " = ", the value and a line feed.
    const std::string setting =
        key + " = " + (bare ? std::string(utf8::trim(value)) : basic_string(value)) + "\n";

    std::string rebuilt;
    bool replaced = false;
    // Each line is taken without its line feed and one trailing carriage return, and every kept
    // line gets a line feed back, so CRLF endings become LF and a last line without a feed gains
    // one.
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t feed = rest.find('\n');
        std::string_view line = rest.substr(0, feed);
        if (feed == std::string_view::npos) {
            rest = {};
        } else {
            rest.remove_prefix(feed + 1);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
        }
        // Every matching line is replaced, so duplicate assignments of the key each become the
        // same new setting.
        if (is_setting_line(line, key)) {
            rebuilt += setting;
            replaced = true;
        } else {
            rebuilt.append(line);
            rebuilt.push_back('\n');
        }
    }
    if (!replaced) {
        // The setting goes before the unchanged original text, ahead of any table header, so it
        // lands in the root table.
        rebuilt = setting + *text;
    }
    // Saved as the editor saves a file: a full disk or a crash part-way leaves the old settings.
    return write_file(*path, rebuilt);
}

} // namespace vellumax::config
