#pragma once
// File names on Linux are bytes; the wire wants UTF-8.

#include <string>
#include <string_view>

namespace nelvora {

// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD (one per maximal subpart).
std::string lossy_utf8(std::string_view bytes);

}  // namespace nelvora
