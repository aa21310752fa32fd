#pragma once
// The settings record: this device's identity and settings, as "config.json" holds them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nelvora {

struct Config {
    std::string server;                            // signalling server typed by the user
    std::string server_auto;                       // signalling server learned from the update feed
    std::string device_key;                        // registration key: 64 lower-case hex digits
    std::string salt;                              // Base64 salt of the password keys
    std::optional<std::string> permanent_k1;       // Base64 key of the permanent password
    bool ask_before_allow = false;                 // ask the local user before letting a controller in
    std::optional<std::string> portal_token;       // opaque token of the capture start
    std::vector<std::string> recent;               // devices reached, newest first, at most 8
    std::uint32_t bitrate_kbps = 3000;
    std::uint32_t max_fps = 30;
    std::optional<std::string> capture_pipeline;   // custom encoder pipeline

    // The first-start record, with a new device key and salt. (A plain `Config{}` has the same
    // values but no identity: empty device_key and salt.)
    static Config defaults();

    // An independent copy.
    Config clone() const { return *this; }

    bool operator==(const Config&) const = default;
};

// The eleven keys of the file, in field order.
inline constexpr std::array<std::string_view, 11> CONFIG_KEYS = {
    "server",  "server_auto",  "device_key",   "salt",    "permanent_k1",     "ask_before_allow",
    "portal_token", "recent", "bitrate_kbps", "max_fps", "capture_pipeline",
};

// A new device key: random_hex of 32 bytes.
std::string new_device_key();

// A new salt: Base64 of 16 random bytes.
std::string new_salt();

}  // namespace nelvora
