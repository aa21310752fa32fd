#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/bytes.h"

namespace nelvora {

// RFC 4648 Base64, standard alphabet, "=" padding.
std::string base64_encode(std::span<const std::uint8_t> data);

// Strict decoding: only alphabet symbols, length a multiple of 4, canonical padding and
// zero unused bits. Anything else is absent. The empty text is the empty byte string.
std::optional<Bytes> base64_decode(std::string_view text);

}  // namespace nelvora
