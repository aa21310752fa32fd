/*
 * Validates and trims UTF-8 by decoding one code point at a time with decode, which rejects
 * truncated, overlong, surrogate and out-of-range sequences; printable and digits_only work byte
 * by byte instead.
 */
#include "core/text.h"

#include <cstddef>
#include <cstdint>

namespace nelvora {

namespace {

// Decodes the code point that starts at `at`; returns its length, or 0 when it is malformed.
std::size_t decode(std::string_view text, std::size_t at, char32_t& code_point) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t lead = byte(at);
    std::size_t length;
    char32_t min;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, code_point = lead & 0x07;
    } else {
        return 0;
    }
    // Too few bytes are left for the sequence the lead byte announces.
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        std::uint8_t next = byte(at + i);
        if ((next & 0xC0) != 0x80) return 0;
        code_point = (code_point << 6) | (next & 0x3F);
    }
    // min rejects overlong forms, e.g. C0 80 decodes to 0, below 0x80.
    if (code_point < min || code_point > 0x10FFFF) return 0;
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
    return length;
}

// The code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    char32_t code_point;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = decode(text, at, code_point);
        // Any malformed sequence fails the whole text; an empty text is valid.
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string_view trim_unicode(std::string_view text) {
    char32_t code_point;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = decode(text, begin, code_point);
        // Malformed bytes stop the leading trim, so they are kept.
        if (length == 0 || !is_white_space(code_point)) break;
        begin += length;
    }
    // Scan forward, remembering where the last non-space ends; UTF-8 is awkward backwards.
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        std::size_t length = decode(text, at, code_point);
        bool space = length != 0 && is_white_space(code_point);
        // A malformed byte counts as non-space and advances by one, so the scan always makes
        // progress; "  ab " yields begin 2, end 4.
        at += length != 0 ? length : 1;
        if (!space) end = at;
    }
    return text.substr(begin, end - begin);
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = std::uint8_t(text[i]);
        // C0 controls and DEL become '?', one byte each.
        if (c < 0x20 || c == 0x7f) {
            out += '?';
        } else if (c == 0xc2 && i + 1 < text.size() && std::uint8_t(text[i + 1]) >= 0x80 &&
                   std::uint8_t(text[i + 1]) <= 0x9f) {
            out += '?';  // C1 controls, e.g. CSI
            // Skips the second byte of U+0080 to U+009F, so the two-byte control becomes one '?'.
            ++i;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string digits_only(std::string_view text) {
    std::string digits;
    for (char c : text) {
        // Every non-digit byte is dropped, non-ASCII bytes included.
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

}  // namespace nelvora
