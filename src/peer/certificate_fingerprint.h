#pragma once
// The fingerprints of the certificates a peer's DTLS actually uses: its own and the remote side's.

#include <optional>
#include <string>
#include <string_view>

#include <gst/gst.h>

#include "peer/peer.h"

namespace nelvora {

// SHA-256 of the DER form of the first certificate in PEM text, written as in an SDP
// "a=fingerprint:sha-256" line: upper-case hex pairs joined by ":". Absent when no certificate reads.
std::optional<std::string> pem_certificate_fingerprint(std::string_view pem);

// The fingerprint of the peer's DTLS certificate once the handshake is done, else absent.
// webrtcbin does not compare it with the remote description's fingerprint: the caller must.
std::optional<std::string> remote_certificate_fingerprint(const Peer& peer);

// The fingerprint of the certificate webrtcbin's DTLS transport presents, once it has one.
std::optional<std::string> local_certificate_fingerprint(GstElement* webrtcbin);

}  // namespace nelvora
