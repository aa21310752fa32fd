/*
 * Builds a session's two proofs. k1 keyed over the nonce gives a session key, and each proof is
 * the Base64 HMAC under it of a label followed by the fingerprints.
 */
#include "crypto/proof.h"

#include "core/bytes.h"
#include "crypto/base64.h"
#include "crypto/hmac.h"

namespace nelvora {

namespace {

std::string labelled_proof(const Mac& session_key, std::string_view label, std::string_view tail) {
    Bytes message = to_bytes(label);
    message.insert(message.end(), tail.begin(), tail.end());
    return base64_encode(hmac_sha256(session_key, message));
}

}  // namespace

Proofs derive_proofs(const Key& k1, std::span<const std::uint8_t> nonce, std::string_view offer_fp,
                     std::string_view answer_fp) {
    const Mac session_key = hmac_sha256(k1, nonce);
    std::string tail;
    tail.reserve(offer_fp.size() + 1 + answer_fp.size());
    // The tail is "offer|answer", so swapping the fingerprints changes both proofs.
    tail.append(offer_fp).append("|").append(answer_fp);
    return Proofs{labelled_proof(session_key, CTRL_LABEL, tail),
                  labelled_proof(session_key, HOST_LABEL, tail)};
}

}  // namespace nelvora
