#include "core/text.h"

#include <cstdint>

namespace nelvora {
namespace {

// Length of the White_Space character starting at text[i], or 0.
std::size_t space_at(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) -> std::uint8_t { return i + k < text.size() ? std::uint8_t(text[i + k]) : 0; };
    std::uint8_t b0 = byte(0);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d)) return 1;
    if (b0 == 0xc2 && (byte(1) == 0x85 || byte(1) == 0xa0)) return 2;
    if (b0 == 0xe1 && byte(1) == 0x9a && byte(2) == 0x80) return 3;  // U+1680
    if (b0 == 0xe2 && byte(1) == 0x80) {
        std::uint8_t b2 = byte(2);
        if (b2 <= 0x8a || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf) return 3;  // U+2000–200A, 2028, 2029, 202F
    }
    if (b0 == 0xe2 && byte(1) == 0x81 && byte(2) == 0x9f) return 3;  // U+205F
    if (b0 == 0xe3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the White_Space character ending just before text[end], or 0.
std::size_t space_before(std::string_view text, std::size_t end) {
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        if (space_at(text.substr(0, end), end - len) == len) return len;
    }
    return 0;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t n = space_at(text, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t n = space_before(text, end);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = std::uint8_t(text[i]);
        if (c < 0x20 || c == 0x7f) {
            out += '?';
        } else if (c == 0xc2 && i + 1 < text.size() && std::uint8_t(text[i + 1]) >= 0x80 &&
                   std::uint8_t(text[i + 1]) <= 0x9f) {
            out += '?';  // C1 controls, e.g. CSI
            ++i;
        } else {
            out += char(c);
        }
    }
    return out;
}

}  // namespace nelvora
