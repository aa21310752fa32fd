#pragma once
// Reading the settings file's JSON text into a Config.

#include <cstddef>
#include <optional>
#include <string_view>

#include "config/config.h"
#include "core/result.h"

namespace nelvora {

// The field number (0 to 10, the order of CONFIG_KEYS) of a key, matched exactly; nullopt for
// a key that is not one of the eleven.
std::optional<std::size_t> config_key(std::string_view key);

// A record read from text, and whether it had to get a new identity.
struct ConfigReading {
    Config config;
    bool drew_identity = false;  // device_key or salt was missing, so a new one was drawn
};

// The strict reading: one JSON object; unknown keys skipped (their values still well-formed); a
// known key twice, a value of the wrong type or null where no null is allowed rejects the whole
// text. Missing keys take their first-start values.
Result<ConfigReading> read_config_text(std::string_view text);

// read_config_text's record.
Result<Config> read_config(std::string_view text);

}  // namespace nelvora
