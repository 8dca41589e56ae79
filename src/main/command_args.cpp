/*
 * Reads a page call's named arguments out of its payload and turns every failure into one
 * rejection text. Each public getter goes through `member` first. It rejects a raw-bytes payload
 * and yields null for a non-object payload or an absent key. The getter then decides whether null
 * means "missing" (required getters) or "none" (optional getters, where a JSON null counts the
 * same). Maps go through `to_string_map`, and type reasons reuse `describe_json_value`, e.g.
 * "invalid type: integer `5`, expected a string".
 */
#include "main/command_args.hpp"

#include "main/app_error.hpp"

namespace vellumax {

namespace {

// Builds only the reason part; callers wrap it with `invalid` to add the key and command.
std::string invalid_type(const nlohmann::json& value, const char* expected) {
    return "invalid type: " + describe_json_value(value) + ", expected " + expected;
}

// Stops at the first member value that is not a string, so a partly valid object yields no map at
// all; an empty object gives an empty map.
tl::expected<StringMap, std::string> to_string_map(const nlohmann::json& value) {
    if (!value.is_object()) {
        return tl::unexpected(invalid_type(value, "a map"));
    }
    StringMap map;
    for (const auto& [name, member] : value.items()) {
        if (!member.is_string()) {
            return tl::unexpected(invalid_type(member, "a string"));
        }
        map.emplace(name, member.get<std::string>());
    }
    return map;
}

} // namespace

// Signed and unsigned integers print alike through `dump`, so 5 gives "integer `5`"; strings go
// through `debug_quote`, so their escapes show. `discarded` leaves the switch and is named "unit
// value".
std::string describe_json_value(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string: return "string " + debug_quote(value.get<std::string>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::binary: return "byte array";
    case nlohmann::json::value_t::discarded: break;
    }
    return "unit value";
}

std::string CommandArgs::invalid(const std::string& key, const std::string& reason) const {
    return "invalid args `" + key + "` for command `" + command_ + "`: " + reason;
}

// A bytes payload fails for every key, optional ones included, so optional getters reject it
// rather than return none. An array or scalar payload is not an error here: every key reads as
// absent. The pointer refers into `payload_`, so it is valid only while the caller's payload
// lives.
CommandArgs::Taken<const nlohmann::json*> CommandArgs::member(const std::string& key) const {
    if (std::holds_alternative<std::vector<std::uint8_t>>(payload_)) {
        return tl::unexpected(invalid(key, "command " + command_ + " expected a value for key " + key +
                                               " but the IPC call used a bytes payload"));
    }
    const auto& json = std::get<nlohmann::json>(payload_);
    if (!json.is_object()) {
        return nullptr;
    }
    const auto found = json.find(key);
    return found == json.end() ? nullptr : &*found;
}

CommandArgs::Taken<std::string> CommandArgs::required_string(const std::string& key) const {
    auto found = member(key);
    if (!found) {
        return tl::unexpected(found.error());
    }
    // A missing key and a non-object payload both end here, e.g. "invalid args `path` for command
    // `read_file`: command read_file missing required key path".
    if (*found == nullptr) {
        return tl::unexpected(invalid(key, "command " + command_ + " missing required key " + key));
    }
    // An explicit JSON null is present, so it fails here as "invalid type: null, expected a
    // string".
    if (!(*found)->is_string()) {
        return tl::unexpected(invalid(key, invalid_type(**found, "a string")));
    }
    return (*found)->get<std::string>();
}

CommandArgs::Taken<std::optional<std::string>> CommandArgs::optional_string(const std::string& key) const {
    auto found = member(key);
    if (!found) {
        return tl::unexpected(found.error());
    }
    // An explicit JSON null is treated like an absent key, so `{"k": null}` gives an empty
    // optional rather than a type error.
    if (*found == nullptr || (*found)->is_null()) {
        return std::optional<std::string>{};
    }
    if (!(*found)->is_string()) {
        return tl::unexpected(invalid(key, invalid_type(**found, "a string")));
    }
    return std::optional<std::string>((*found)->get<std::string>());
}

// Unlike `optional_map`, a JSON null here is not missing: it reaches `to_string_map` and fails as
// "invalid type: null, expected a map".
CommandArgs::Taken<StringMap> CommandArgs::required_map(const std::string& key) const {
    auto found = member(key);
    if (!found) {
        return tl::unexpected(found.error());
    }
    if (*found == nullptr) {
        return tl::unexpected(invalid(key, "command " + command_ + " missing required key " + key));
    }
    auto map = to_string_map(**found);
    if (!map) {
        return tl::unexpected(invalid(key, map.error()));
    }
    return std::move(*map);
}

CommandArgs::Taken<std::optional<StringMap>> CommandArgs::optional_map(const std::string& key) const {
    auto found = member(key);
    if (!found) {
        return tl::unexpected(found.error());
    }
    if (*found == nullptr || (*found)->is_null()) {
        return std::optional<StringMap>{};
    }
    auto map = to_string_map(**found);
    if (!map) {
        return tl::unexpected(invalid(key, map.error()));
    }
    return std::optional<StringMap>(std::move(*map));
}

} // namespace vellumax
