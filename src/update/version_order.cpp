/*
 * Turns dotted version texts into vectors of numbers and compares the vectors lexicographically.
 */
#include "update/version_order.h"

#include <limits>

namespace nelvora {

std::uint32_t next_version_part(std::optional<std::string_view>& rest) {
    std::string_view part = *rest;
    // For "1.2.3-beta", the first call gives "1" and leaves "2.3-beta". The last part "3-beta" has
    // no dot, so rest is reset, and the digits stop at '-', giving 3.
    if (std::size_t dot = part.find('.'); dot != std::string_view::npos) {
        part = part.substr(0, dot);
        rest = rest->substr(dot + 1);
    } else {
        rest.reset();
    }
    std::uint64_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // The check runs after each digit, so the 64-bit value never exceeds 2^32-1 times 10 plus
        // 9 and cannot wrap.
        if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
    }
    return static_cast<std::uint32_t>(value);
}

std::vector<std::uint32_t> parse_version(std::string_view text) {
    std::vector<std::uint32_t> parts;
    std::optional<std::string_view> rest = text;
    while (rest) parts.push_back(next_version_part(rest));
    return parts;
}

std::string_view version_number_text(std::string_view feed_version) {
    while (!feed_version.empty() && feed_version.front() == 'v') feed_version.remove_prefix(1);
    return feed_version;
}

bool feed_is_newer(std::string_view feed_version, std::string_view own) {
    // The vector order is exactly this rule: element by element, a proper prefix is smaller.
    return parse_version(version_number_text(feed_version)) > parse_version(own);
}

}  // namespace nelvora
