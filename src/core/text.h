#pragma once
// Small text helpers shared across modules.

#include <string>
#include <string_view>

namespace nelvora {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// `text` without Unicode white space (the White_Space property) at either end.
std::string_view trim_unicode(std::string_view text);

// The ASCII digits of `text` in order, as of a device ID typed in groups.
std::string digits_only(std::string_view text);

// Replaces control characters (C0, DEL, C1) so outside text cannot drive a terminal.
std::string printable(std::string_view text);

}  // namespace nelvora
