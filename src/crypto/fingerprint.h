#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nelvora {

// The upper-cased value of the first "a=fingerprint:sha-256 <value>" line of a session
// description; absent when no line qualifies. The value's form is not checked.
std::optional<std::string> sdp_fingerprint(std::string_view sdp);

}  // namespace nelvora
