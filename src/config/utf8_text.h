#pragma once
// UTF-8 checks for texts that come from files and the environment.

#include <string_view>

namespace nelvora {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// `text` without Unicode white space (the White_Space property) at either end.
// `text` must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace nelvora
