/*
 * Draws a new identity (hex device key, Base64 salt); defaults() sets both on an otherwise plain
 * record.
 */
#include "config/config.h"

#include "crypto/base64.h"
#include "crypto/random.h"

namespace nelvora {

std::string new_device_key() { return random_hex(32); }

std::string new_salt() { return base64_encode(random_bytes(16)); }

Config Config::defaults() {
    Config config;
    config.device_key = new_device_key();
    config.salt = new_salt();
    return config;
}

}  // namespace nelvora
