/*
 * Walks UTF-8 text one code point at a time and maps each code point to an X keysym. Line ends
 * become Return and a tab becomes Tab. Latin-1 code points are their own keysym, and others are
 * 0x01000000 combined with the code point. Control characters and malformed sequences are dropped.
 */
#include "platform/text_keysyms.h"

#include <optional>

namespace nelvora::platform {

namespace {

constexpr std::uint32_t KEYSYM_TAB = 0xFF09;
constexpr std::uint32_t KEYSYM_RETURN = 0xFF0D;
constexpr std::uint32_t KEYSYM_UNICODE = 0x01000000;

// Decodes one UTF-8 sequence at text[pos], advancing pos; nullopt (one byte consumed) when malformed.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) return lead;
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // The lead byte's free bits start the code point, and each continuation byte adds six bits.
    // For example, C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return std::nullopt;
    }
    for (int i = 0; i < extra; ++i) {
        if (pos >= text.size()) return std::nullopt;
        const auto next = static_cast<unsigned char>(text[pos]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (next & 0x3F);
        ++pos;
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the minimum of 0x80), values beyond
    // U+10FFFF and surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return cp;
}

// C0 controls, DEL and C1 controls.
bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

}  // namespace

std::vector<std::uint32_t> keysyms_for_text(std::string_view text) {
    std::vector<std::uint32_t> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto cp = next_code_point(text, pos);
        if (!cp) continue;
        if (*cp == '\r') {
            // A CR followed by LF gives one Return, because the LF is consumed here.
            if (pos < text.size() && text[pos] == '\n') ++pos;
            out.push_back(KEYSYM_RETURN);
        } else if (*cp == '\n') {
            out.push_back(KEYSYM_RETURN);
        } else if (*cp == '\t') {
            out.push_back(KEYSYM_TAB);
        } else if (is_control(*cp)) {
            continue;
        } else if (*cp <= 0xFF) {
            out.push_back(*cp);
        } else {
            // For example, U+20AC gives 0x010020AC.
            out.push_back(KEYSYM_UNICODE | *cp);
        }
    }
    return out;
}

}  // namespace nelvora::platform
