#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto/key.h"

namespace nelvora {

// Mixed into the controller's and the host's proof. Every copy of the program must use these
// exact bytes, or no controller can prove itself to a host.
inline constexpr std::string_view CTRL_LABEL = "nelvora-ctrl-proof-1|";
inline constexpr std::string_view HOST_LABEL = "nelvora-host-proof-1|";
static_assert(CTRL_LABEL.size() == 21 && CTRL_LABEL.back() == '|');
static_assert(HOST_LABEL.size() == 21 && HOST_LABEL.back() == '|');
static_assert(CTRL_LABEL != HOST_LABEL);

// The two access proofs of a session, each the Base64 text of an HMAC-SHA256 value (44 chars).
struct Proofs {
    std::string controller;
    std::string host;
};

// Binds k1 to the host's nonce and to the DTLS fingerprints of this very connection;
// both sides pass the offer's fingerprint first.
Proofs derive_proofs(const Key& k1, std::span<const std::uint8_t> nonce, std::string_view offer_fp,
                     std::string_view answer_fp);

}  // namespace nelvora
