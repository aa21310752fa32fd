#pragma once
// Comparing the feed's version with this program's.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace nelvora {

// Takes the part before the next "." off `rest` and gives its number: its leading ASCII digits
// read as a 32-bit decimal, or 0 when it has none or they overflow. After the last part `rest`
// becomes nothing.
std::uint32_t next_version_part(std::optional<std::string_view>& rest);

// One number per "."-separated part: "1.2.3-beta" gives [1, 2, 3], "" gives [0].
std::vector<std::uint32_t> parse_version(std::string_view text);

// The feed's version without its leading "v"s (lower case only, however many).
std::string_view version_number_text(std::string_view feed_version);

// Whether `feed_version` is newer than `own`: the first differing number decides; when one list
// is a prefix of the other, the longer one is newer.
bool feed_is_newer(std::string_view feed_version, std::string_view own);

}  // namespace nelvora
