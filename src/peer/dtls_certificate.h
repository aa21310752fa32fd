#pragma once
// The DTLS certificate of this run, which every peer's DTLS transport uses.
//
// webrtcbin makes a peer's DTLS transports while it negotiates and computes the description's
// fingerprint from them at once, and does not hand them out before; so the certificate is set on
// each transport's DTLS decoder (what the transport's own "certificate" property sets) as its bin
// joins the peer's pipeline, before the fingerprint is read and before the handshake.

#include <gst/gst.h>

#include <string>

#include "core/result.h"

namespace nelvora {

// Made on first use, milliseconds; the same text for the rest of the run.
const Result<std::string>& run_dtls_certificate();

// Every DTLS transport made in `pipeline` from now on takes `pem` (certificate and key).
void use_dtls_certificate(GstElement* pipeline, const std::string& pem);

}  // namespace nelvora
