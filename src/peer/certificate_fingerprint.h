#pragma once
// The fingerprint of the certificate the remote side actually used for DTLS.

#include <optional>
#include <string>
#include <string_view>

#include "peer/peer.h"

namespace nelvora {

// SHA-256 of the DER form of the first certificate in PEM text, written as in an SDP
// "a=fingerprint:sha-256" line: upper-case hex pairs joined by ":". Absent when no certificate reads.
std::optional<std::string> pem_certificate_fingerprint(std::string_view pem);

// The fingerprint of the peer's DTLS certificate once the handshake is done, else absent.
// webrtcbin does not compare it with the remote description's fingerprint: the caller must.
std::optional<std::string> remote_certificate_fingerprint(const Peer& peer);

}  // namespace nelvora
