/*
 * Copies bytes into a string, keeping each well-formed UTF-8 sequence and putting one U+FFFD in
 * place of each maximal ill-formed subpart. lossy_utf8 walks the input with sequence_at. At each
 * position, sequence_at gives either the length of the valid sequence there or how many bytes one
 * replacement stands for.
 */
#include "files/lossy_utf8.h"

#include <cstdint>

namespace nelvora {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at text[i]; 0 with `bad` = bytes making up its maximal
// ill-formed prefix (at least 1).
std::size_t sequence_at(std::string_view text, std::size_t i, std::size_t& bad) {
    // Past the end it gives -1, which fails every continuation range, so a sequence cut off by the
    // end of the input is handled like one with a bad byte there.
    auto at = [&](std::size_t k) -> int { return i + k < text.size() ? std::uint8_t(text[i + k]) : -1; };
    int b0 = at(0);
    int length = 0;
    int low = 0x80;
    int high = 0xBF;
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        // Continuation bytes, C0, C1 and F5 to FF can never start a sequence, so each costs one
        // replacement on its own.
        bad = 1;
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        int b = at(std::size_t(k));
        if (b < low || b > high) {
            bad = std::size_t(k);
            return 0;
        }
        // Only the second byte gets the narrowed range. For example, F0 9F 98 with nothing after
        // gives bad = 3 and one U+FFFD for all three bytes, while E0 80 gives two, since 80 is
        // below A0.
        low = 0x80;
        high = 0xBF;
    }
    return std::size_t(length);
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        std::size_t n = sequence_at(bytes, i, bad);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append(replacement);
            i += bad;
        }
    }
    return out;
}

}  // namespace nelvora
