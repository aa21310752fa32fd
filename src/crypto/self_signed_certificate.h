#pragma once
// A fresh self-signed certificate on an ECDSA P-256 key, as WebRTC endpoints use for DTLS: the
// far side trusts it only through the fingerprint the session description carries.

#include <string>

#include "core/result.h"

namespace nelvora {

// PEM text of the certificate followed by its private key (PKCS#8), valid for `days` from an
// hour ago; a random serial, subject and issuer CN=`common_name`, signed with SHA-256.
Result<std::string> make_self_signed_certificate(const std::string& common_name, int days = 30);

}  // namespace nelvora
