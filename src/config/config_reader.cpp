/*
 * Parses the settings JSON and fills a Config field by field. read_config_text walks the object's
 * members and maps each key to its field number with config_key. read_field then converts the
 * value with the json helpers and stores it only when conversion succeeds. A bitset records which
 * keys appeared, both to reject duplicates and to decide afterwards whether device_key or salt
 * must be drawn anew; read_config drops that flag.
 */
#include "config/config_reader.h"

#include <bitset>
#include <cstdint>
#include <limits>
#include <string>

#include "protocol/json.h"

namespace nelvora {

namespace {

using json::Value;

// Null becomes an empty optional; any other value must convert as a string, so a number here is an
// error, not a missing value.
Result<std::optional<std::string>> to_optional_string(const Value& v) {
    if (v.kind == Value::Kind::Null) return std::optional<std::string>();
    auto text = json::to_string(v);
    if (!text) return text.error();
    return std::optional<std::string>(std::move(text).value());
}

Result<std::vector<std::string>> to_string_list(const Value& v) {
    if (v.kind != Value::Kind::Array) return Error("invalid type: " + json::describe(v) + ", expected a sequence");
    std::vector<std::string> list;
    list.reserve(v.items.size());
    for (const Value& item : v.items) {
        auto text = json::to_string(item);
        if (!text) return text.error();
        list.push_back(std::move(text).value());
    }
    return list;
}

// The cast relies on to_uint rejecting anything above the u32 maximum it is given, so no value
// wraps.
Result<std::uint32_t> to_u32(const Value& v) {
    auto n = json::to_uint(v, std::numeric_limits<std::uint32_t>::max());
    if (!n) return n.error();
    return static_cast<std::uint32_t>(*n);
}

// Writes the field only on success; on failure the caller discards the whole record anyway.
template <class T>
Status store(Result<T> value, T& field) {
    if (!value) return value.error();
    field = std::move(value).value();
    return ok_status();
}

// Numbers must follow CONFIG_KEYS order; config_key yields only 0 to 10, so read_config_text never
// reaches the final error.
Status read_field(std::size_t field, const Value& v, Config& config) {
    switch (field) {
        case 0: return store(json::to_string(v), config.server);
        case 1: return store(json::to_string(v), config.server_auto);
        case 2: return store(json::to_string(v), config.device_key);
        case 3: return store(json::to_string(v), config.salt);
        case 4: return store(to_optional_string(v), config.permanent_k1);
        case 5: return store(json::to_bool(v), config.ask_before_allow);
        case 6: return store(to_optional_string(v), config.portal_token);
        case 7: return store(to_string_list(v), config.recent);
        case 8: return store(to_u32(v), config.bitrate_kbps);
        case 9: return store(to_u32(v), config.max_fps);
        case 10: return store(to_optional_string(v), config.capture_pipeline);
    }
    return Error("no such field");
}

}  // namespace

std::optional<std::size_t> config_key(std::string_view key) {
    for (std::size_t i = 0; i < CONFIG_KEYS.size(); ++i) {
        if (CONFIG_KEYS[i] == key) return i;
    }
    return std::nullopt;
}

Result<ConfigReading> read_config_text(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return std::move(parsed).context("invalid settings").error();
    const Value& root = *parsed;
    if (root.kind != Value::Kind::Object) {
        return Error("invalid type: " + json::describe(root) + ", expected a map").context("invalid settings");
    }

    // Config{} holds every first-start value but the identity, which is drawn only when missing.
    Config config;
    // One bit per known key, so a repeated key is rejected instead of the last one winning.
    std::bitset<CONFIG_KEYS.size()> seen;
    for (const json::Member& member : root.members) {
        auto field = config_key(member.key);
        // Unknown keys are skipped, though json::parse has already required their values to be
        // well-formed.
        if (!field) continue;
        if (seen[*field]) return Error("duplicate field `" + member.key + "`").context("invalid settings");
        seen[*field] = true;
        Status read = read_field(*field, member.value, config);
        if (!read) return read.error().context("field `" + member.key + "`").context("invalid settings");
    }

    ConfigReading reading{std::move(config), false};
    // Only absence draws a new identity; a present device_key is kept whatever it holds.
    if (!seen[*config_key("device_key")]) {
        reading.config.device_key = new_device_key();
        reading.drew_identity = true;
    }
    if (!seen[*config_key("salt")]) {
        reading.config.salt = new_salt();
        reading.drew_identity = true;
    }
    return reading;
}

Result<Config> read_config(std::string_view text) {
    auto reading = read_config_text(text);
    if (!reading) return reading.error();
    return std::move(reading->config);
}

}  // namespace nelvora
