#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "main/result.hpp"

namespace vellumax {

/// An input/output error of the operating system (`code` is its errno) or of the platform's own
/// file and process layer (`code` is 0 and `message` says what went wrong).
struct IoError {
    int code = 0;
    std::string message;

    /// The error for an errno value, with the system's text for it.
    [[nodiscard]] static IoError from_errno(int code);
    /// An error without an operating-system code.
    [[nodiscard]] static IoError custom(std::string message);
    /// The errno of the calling thread at the moment of the call.
    [[nodiscard]] static IoError last();

    /// "No such file or directory (os error 2)", or the message alone when there is no code.
    [[nodiscard]] std::string display() const;
    [[nodiscard]] std::string debug() const;
};

/// An error of the desktop shell (window, web view, path resolution, menu).
struct ShellError {
    std::string message;
};

/// The one error type of all commands; its display text is what a rejected page call receives.
class AppError {
public:
    struct Io {
        IoError error;
    };
    struct Shell {
        ShellError error;
    };
    struct Command {
        std::string text;
    };
    struct ProcessNotFound {
        std::string run_id;
    };
    struct Config {
        std::string text;
    };
    using Variant = std::variant<Io, Shell, Command, ProcessNotFound, Config>;

    AppError(IoError error) : value_(Io{std::move(error)}) {}       // NOLINT: converts unchanged
    AppError(ShellError error) : value_(Shell{std::move(error)}) {} // NOLINT: converts unchanged
    explicit AppError(Variant value) : value_(std::move(value)) {}

    [[nodiscard]] static AppError command(std::string text) { return AppError(Command{std::move(text)}); }
    [[nodiscard]] static AppError process_not_found(std::string run_id) {
        return AppError(ProcessNotFound{std::move(run_id)});
    }
    [[nodiscard]] static AppError config(std::string text) { return AppError(Config{std::move(text)}); }

    /// Writes the display text.
    void message(std::ostream& sink) const;
    [[nodiscard]] std::string message() const;
    /// The underlying cause's display text, if there is one.
    [[nodiscard]] std::optional<std::string> source() const;
    /// Writes the debug form: the variant's name and the debug form of its value in parentheses.
    void debug_text(std::ostream& sink) const;
    [[nodiscard]] std::string debug_text() const;
    /// The rejection value of a page call: a JSON string holding the display text.
    [[nodiscard]] nlohmann::json to_json() &&;

    [[nodiscard]] const Variant& value() const { return value_; }
    template <class V> [[nodiscard]] bool is() const { return std::holds_alternative<V>(value_); }

    /// The fixed prefix of every shell error's display text.
    static constexpr const char* shell_prefix = "Desktop shell error: ";

private:
    Variant value_;
};

inline auto fail(AppError error) -> tl::unexpected<AppError> {
    return tl::unexpected<AppError>(std::move(error));
}

/// A text in double quotes with its special characters escaped, as debug forms show it.
[[nodiscard]] std::string debug_quote(const std::string& text);

} // namespace vellumax
