#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "main/shell_interfaces.hpp"

namespace vellumax {

/// A map of texts taken from a JSON object whose every member value is a string.
using StringMap = std::map<std::string, std::string>;

/// Takes a page call's arguments one by one, by key. A failure is the whole rejection text:
/// "invalid args `{key}` for command `{command}`: {reason}".
class CommandArgs {
public:
    template <class T> using Taken = tl::expected<T, std::string>;

    CommandArgs(std::string command, const CommandPayload& payload)
        : command_(std::move(command)), payload_(payload) {}

    [[nodiscard]] Taken<std::string> required_string(const std::string& key) const;
    [[nodiscard]] Taken<std::optional<std::string>> optional_string(const std::string& key) const;
    [[nodiscard]] Taken<StringMap> required_map(const std::string& key) const;
    [[nodiscard]] Taken<std::optional<StringMap>> optional_map(const std::string& key) const;

    [[nodiscard]] const std::string& command() const { return command_; }

private:
    /// The member under `key`, null when the payload is no object or has no such member;
    /// the bytes-payload failure when the payload is raw bytes.
    [[nodiscard]] Taken<const nlohmann::json*> member(const std::string& key) const;
    [[nodiscard]] std::string invalid(const std::string& key, const std::string& reason) const;

    std::string command_;
    const CommandPayload& payload_;
};

/// How the JSON reader names an unexpected value: "null", "boolean `true`", "integer `5`",
/// "floating point `1.5`", "string \"x\"", "sequence", "map".
[[nodiscard]] std::string describe_json_value(const nlohmann::json& value);

} // namespace vellumax
