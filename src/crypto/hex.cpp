/*
 * For example, byte 0xA7 gives digits[10] 'a', then digits[7] '7', so "a7".
 */
#include "crypto/hex.h"

namespace nelvora {

std::string hex_lower(std::span<const std::uint8_t> data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(data.size() * 2);
    for (std::uint8_t byte : data) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

}  // namespace nelvora
