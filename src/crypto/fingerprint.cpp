#include "crypto/fingerprint.h"

#include <array>
#include <string_view>

namespace nelvora {

namespace {

// The UTF-8 encodings of the Unicode White_Space characters beyond ASCII.
// U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr std::array<std::string_view, 19> wide_spaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the White_Space character that starts (front) or ends (back) text, 0 if none.
std::size_t space_at_front(std::string_view text) {
    if (text.empty()) return 0;
    if (is_ascii_space(text.front())) return 1;
    for (std::string_view space : wide_spaces) {
        if (text.starts_with(space)) return space.size();
    }
    return 0;
}

std::size_t space_at_back(std::string_view text) {
    if (text.empty()) return 0;
    if (is_ascii_space(text.back())) return 1;
    for (std::string_view space : wide_spaces) {
        if (text.ends_with(space)) return space.size();
    }
    return 0;
}

std::string_view trim(std::string_view text) {
    while (std::size_t n = space_at_front(text)) text.remove_prefix(n);
    while (std::size_t n = space_at_back(text)) text.remove_suffix(n);
    return text;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_nocase(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != lower[i]) return false;
    }
    return true;
}

std::optional<std::string> fingerprint_of_line(std::string_view line) {
    constexpr std::string_view attribute = "a=fingerprint:";
    constexpr std::string_view hash_name = "sha-256";
    line = trim(line);
    if (!line.starts_with(attribute)) return std::nullopt;
    std::string_view rest = line.substr(attribute.size());
    std::size_t space = rest.find(' ');
    if (space != hash_name.size()) return std::nullopt;  // also when there is no space at all
    if (!equals_ascii_nocase(rest.substr(0, space), hash_name)) return std::nullopt;
    std::string value(trim(rest.substr(space + 1)));
    for (char& c : value) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return value;
}

}  // namespace

std::optional<std::string> sdp_fingerprint(std::string_view sdp) {
    while (!sdp.empty()) {
        std::size_t end = sdp.find('\n');
        std::string_view line = sdp.substr(0, end);
        sdp.remove_prefix(end == std::string_view::npos ? sdp.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (auto value = fingerprint_of_line(line)) return value;
    }
    return std::nullopt;
}

}  // namespace nelvora
