#pragma once
// Typed text as X keysyms, one per character to type.

#include <cstdint>
#include <string_view>
#include <vector>

namespace nelvora::platform {

// Line ends (LF, CR, CR LF) give Return and a tab gives Tab; other control characters and bytes
// that are not UTF-8 are skipped. Latin-1 characters are their own keysym, the rest Unicode keysyms.
std::vector<std::uint32_t> keysyms_for_text(std::string_view text);

}  // namespace nelvora::platform
