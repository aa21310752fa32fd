/*
 * Encodes and decodes standard base64 with '=' padding: encoding maps each three bytes to four
 * symbols of alphabet, and decoding looks symbols up in the values table built at compile time,
 * rejecting bad length, symbols, padding or leftover bits.
 */
#include "crypto/base64.h"

#include <array>

namespace nelvora {

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Indexes run 0 to 63, so this marks every byte outside the alphabet, '=' included.
constexpr std::uint8_t not_a_symbol = 0xff;

constexpr std::array<std::uint8_t, 256> make_values() {
    std::array<std::uint8_t, 256> values{};
    values.fill(not_a_symbol);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return values;
}

constexpr std::array<std::uint8_t, 256> values = make_values();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> data) {
    std::string text;
    // Four symbols per started group of three: 5 bytes reserve (7/3)*4 = 8.
    text.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // Three bytes form a 24-bit group, read as four 6-bit indexes.
        std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        text.push_back(alphabet[(group >> 18) & 0x3f]);
        text.push_back(alphabet[(group >> 12) & 0x3f]);
        text.push_back(alphabet[(group >> 6) & 0x3f]);
        text.push_back(alphabet[group & 0x3f]);
    }
    std::size_t rest = data.size() - i;
    if (rest == 1) {
        // One leftover byte fills two symbols, the second padded with zero bits.
        std::uint32_t group = data[i] << 16;
        text.push_back(alphabet[(group >> 18) & 0x3f]);
        text.push_back(alphabet[(group >> 12) & 0x3f]);
        text.append("==");
    } else if (rest == 2) {
        std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8);
        text.push_back(alphabet[(group >> 18) & 0x3f]);
        text.push_back(alphabet[(group >> 12) & 0x3f]);
        text.push_back(alphabet[(group >> 6) & 0x3f]);
        text.push_back('=');
    }
    return text;
}

std::optional<Bytes> base64_decode(std::string_view text) {
    // Unpadded input is refused; empty text decodes to no bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        // Padding may only close the last group: "xx==" or "xxx=".
        std::size_t padding = 0;
        // With "x=x=", padding is 1 and the "=" at position 2 then fails as a symbol.
        if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;

        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4 - padding; ++j) {
            std::uint8_t value = values[static_cast<unsigned char>(text[i + j])];
            if (value == not_a_symbol) return std::nullopt;  // also a misplaced "="
            group |= static_cast<std::uint32_t>(value) << (18 - 6 * j);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding == 2) {
            // E.g. "QR==" is refused because R sets bits below the single output byte, while
            // "QQ==" passes.
            if ((group & 0xffff) != 0) return std::nullopt;  // stray bits in the last symbol
            break;
        }
        out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding == 1) {
            if ((group & 0xff) != 0) return std::nullopt;
            break;
        }
        out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

}  // namespace nelvora
