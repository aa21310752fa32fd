#pragma once
// Small text helpers shared across modules.

#include <string>
#include <string_view>

namespace nelvora {

// Removes Unicode White_Space characters (UTF-8) from both ends.
std::string_view trim_unicode(std::string_view text);

// Replaces control characters (C0, DEL, C1) so outside text cannot drive a terminal.
std::string printable(std::string_view text);

}  // namespace nelvora
