#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace nelvora {

// Two lower-case hexadecimal digits per byte, high nibble first, in order.
std::string hex_lower(std::span<const std::uint8_t> data);

}  // namespace nelvora
