/*
 * Finds the SHA-256 DTLS fingerprint in a session description. sdp_fingerprint cuts the text into
 * lines, drops a trailing carriage return from each, and passes each line to fingerprint_of_line
 * until one qualifies. The attribute prefix must match exactly after trimming. The hash name is
 * compared without regard to ASCII case. The value is upper-cased but not otherwise checked.
 */
#include "crypto/fingerprint.h"

#include <string_view>

#include "core/text.h"

namespace nelvora {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `a` is folded, so `lower` must already be lower case; "SHA-256" then matches "sha-256".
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
    line = trim_unicode(line);
    if (!line.starts_with(attribute)) return std::nullopt;
    std::string_view rest = line.substr(attribute.size());
    std::size_t space = rest.find(' ');
    // For "a=fingerprint:sha-256 AB:CD", rest is "sha-256 AB:CD" and its space sits at 7, the
    // name's length; any other position fails.
    if (space != hash_name.size()) return std::nullopt;  // also when there is no space at all
    if (!equals_ascii_nocase(rest.substr(0, space), hash_name)) return std::nullopt;
    std::string value(trim_unicode(rest.substr(space + 1)));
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
        // With no newline left, the whole remainder is consumed, so a last line without terminator
        // is still checked and the loop ends.
        sdp.remove_prefix(end == std::string_view::npos ? sdp.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (auto value = fingerprint_of_line(line)) return value;
    }
    return std::nullopt;
}

}  // namespace nelvora
