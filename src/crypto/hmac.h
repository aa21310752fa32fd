#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace nelvora {

using Mac = std::array<std::uint8_t, 32>;

// HMAC-SHA256 of message under key; either may be empty.
Mac hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

}  // namespace nelvora
