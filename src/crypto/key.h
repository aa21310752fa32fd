#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/bytes.h"

namespace nelvora {

// k1: the password key of one password and one salt.
using Key = std::array<std::uint8_t, 32>;

inline constexpr unsigned KEY_ITERATIONS = 150000;

// PBKDF2-HMAC-SHA256 of the password's bytes as given, KEY_ITERATIONS rounds, 32 bytes.
Key derive_key(std::string_view password, std::span<const std::uint8_t> salt);

// The same PBKDF2-HMAC-SHA256 with any round count and output length (derive_key's building block).
Bytes pbkdf2_hmac_sha256(std::string_view password, std::span<const std::uint8_t> salt,
                         unsigned iterations, std::size_t length);

}  // namespace nelvora
