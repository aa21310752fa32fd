#pragma once
// Naming the local DTLS certificate in a description webrtcbin made.
//
// Handed a certificate of ours (a PEM with its private key), webrtcbin 1.22 computes the
// description's fingerprint over all the PEM's base64 lines, the key's too, so the far side would
// check the handshake's certificate against a value no certificate has.

#include <gst/sdp/sdp.h>

#include <string_view>

namespace nelvora {

// Every "fingerprint" attribute, of the session and of each media section, becomes
// "sha-256 <fingerprint>"; a description without one is left as it is.
void name_fingerprint(GstSDPMessage* sdp, std::string_view fingerprint);

}  // namespace nelvora
