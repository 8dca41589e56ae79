/*
 * Formats the application's errors. IoError holds either an errno code with the system's text for
 * it, or code 0 with a custom message. AppError holds one of five variants and renders it as a
 * user message, as a debug text built with debug_quote, or as a JSON string of the message.
 * message and debug_text each write to a stream, and their string forms collect that stream.
 */
#include "main/app_error.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace vellumax {

namespace {

// Lets std::visit take one lambda per variant.
template <class... Fs> struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

std::string errno_text(int code) {
    // strerror_r (GNU form) is thread-safe; the text carries no trailing line break.
    char buffer[256];
    // The GNU form may return a static text instead of filling the buffer, so the returned pointer
    // is used, not the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text;
}

} // namespace

IoError IoError::from_errno(int code) { return IoError{code, errno_text(code)}; }

IoError IoError::custom(std::string message) { return IoError{0, std::move(message)}; }

IoError IoError::last() { return from_errno(errno); }

// Code 0 marks a custom message, shown alone; otherwise code 2 gives, for example, "No such file
// or directory (os error 2)".
std::string IoError::display() const {
    if (code == 0) {
        return message;
    }
    return message + " (os error " + std::to_string(code) + ")";
}

std::string IoError::debug() const {
    if (code == 0) {
        return "Custom { message: " + debug_quote(message) + " }";
    }
    return "Os { code: " + std::to_string(code) + ", message: " + debug_quote(message) + " }";
}

std::string debug_quote(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

void AppError::message(std::ostream& sink) const {
    std::visit(Overloaded{
                   [&](const Io& v) { sink << v.error.display(); },
                   [&](const Shell& v) { sink << shell_prefix << v.error.message; },
                   [&](const Command& v) { sink << "Command failed: " << v.text; },
                   [&](const ProcessNotFound& v) { sink << "Process not found for run_id: " << v.run_id; },
                   [&](const Config& v) { sink << "Configuration error: " << v.text; },
               },
               value_);
}

std::string AppError::message() const {
    std::ostringstream out;
    message(out);
    return out.str();
}

// Only a Shell error has a source, and that source is its own message.
std::optional<std::string> AppError::source() const {
    if (const auto* shell = std::get_if<Shell>(&value_)) {
        return shell->error.message;
    }
    // An I/O error with an operating-system code has no underlying cause, and the platform's own
    // I/O errors carry none either; the other variants hold plain values.
    return std::nullopt;
}

void AppError::debug_text(std::ostream& sink) const {
    std::visit(Overloaded{
                   [&](const Io& v) { sink << "Io(" << v.error.debug() << ")"; },
                   [&](const Shell& v) {
                       sink << "Shell(ShellError { message: " << debug_quote(v.error.message) << " })";
                   },
                   [&](const Command& v) { sink << "Command(" << debug_quote(v.text) << ")"; },
                   [&](const ProcessNotFound& v) { sink << "ProcessNotFound(" << debug_quote(v.run_id) << ")"; },
                   [&](const Config& v) { sink << "Config(" << debug_quote(v.text) << ")"; },
               },
               value_);
}

std::string AppError::debug_text() const {
    std::ostringstream out;
    debug_text(out);
    return out.str();
}

// Callable only on an rvalue; the JSON is just the message string, with no tag for the variant.
nlohmann::json AppError::to_json() && { return nlohmann::json(message()); }

} // namespace vellumax
