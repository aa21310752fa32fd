#pragma once
// Rewriting the DTLS fingerprint of a session description, as a relay that passes the far
// side's fingerprint on in place of its own would.

#include <string>
#include <string_view>

namespace nelvora::testsupport {

// The description with the value of every SHA-256 "a=fingerprint:" line replaced by `fp`;
// every other byte, line ends included, stays as it was.
std::string with_fingerprint(std::string_view sdp, std::string_view fp);

}  // namespace nelvora::testsupport
