#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/bytes.h"

namespace nelvora {

// The one-time password's 31 symbols: lower-case letters without i, l, o; digits without 0, 1.
inline constexpr std::string_view OTP_ALPHABET = "abcdefghjkmnpqrstuvwxyz23456789";
static_assert(OTP_ALPHABET.size() == 31);

// n bytes straight from the operating system's random source.
Bytes random_bytes(std::size_t n);

// n random bytes as 2n lower-case hexadecimal characters.
std::string random_hex(std::size_t n);

// 8 characters over OTP_ALPHABET, each equally likely.
std::string one_time_password();

// one_time_password over a given byte source (tests drive the rejection of bytes above 247).
std::string one_time_password(const std::function<std::uint8_t()>& next_byte);

}  // namespace nelvora
