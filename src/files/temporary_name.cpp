/*
 * Makes and recognises temporary names: the prefix, 8 random bytes as 16 lowercase hex digits, and
 * the suffix, 33 characters in all.
 */
#include "files/temporary_name.h"

#include <cstdint>

#include "os/random_source.h"

namespace nelvora {

namespace {

constexpr std::string_view PREFIX = ".nelvora-";
constexpr std::string_view SUFFIX = ".partial";
constexpr std::size_t RANDOM_BYTES = 8;
constexpr std::string_view HEX = "0123456789abcdef";

}  // namespace

std::string new_temporary_name() {
    std::uint8_t bytes[RANDOM_BYTES];
    os::fill_random(bytes, sizeof bytes);
    std::string name(PREFIX);
    for (std::uint8_t b : bytes) {
        // High nibble first, so the byte 0x3a becomes "3a".
        name += HEX[b >> 4];
        name += HEX[b & 0xf];
    }
    name += SUFFIX;
    return name;
}

bool is_temporary_name(std::string_view name) {
    // Only lowercase digits match, so a name with "A" to "F" in its middle part is not a temporary
    // name.
    if (name.size() != PREFIX.size() + 2 * RANDOM_BYTES + SUFFIX.size()) return false;
    if (!name.starts_with(PREFIX) || !name.ends_with(SUFFIX)) return false;
    const std::string_view digits = name.substr(PREFIX.size(), 2 * RANDOM_BYTES);
    return digits.find_first_not_of(HEX) == std::string_view::npos;
}

}  // namespace nelvora
