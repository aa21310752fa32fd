/*
 * Tests derive_proofs, which is expected to yield two Base64 proofs. reference_proofs first takes
 * HMAC-SHA256 of the nonce under k1 as an intermediate key, then HMACs each label followed by
 * offer, "|" and answer under that key and Base64-encodes the 32-byte result. The tests pin known
 * answers, compare with that reference, and check that the two proofs differ and change with every
 * input.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

#include "core/bytes.h"
#include "crypto/proof.h"

using nelvora::Bytes;
using nelvora::derive_proofs;
using nelvora::Key;
using nelvora::Proofs;

namespace {

// The proofs recomputed from their definition with raw OpenSSL HMAC and Base64.
Proofs reference_proofs(const Key& k1, const Bytes& nonce, const std::string& offer,
                        const std::string& answer) {
    // s holds the intermediate key; len receives each HMAC's output size and is not checked.
    unsigned char s[32];
    unsigned int len = 0;
    HMAC(EVP_sha256(), k1.data(), static_cast<int>(k1.size()), nonce.data(), nonce.size(), s, &len);
    auto proof = [&](std::string_view label) {
        std::string message = std::string(label) + offer + "|" + answer;
        unsigned char mac[32];
        HMAC(EVP_sha256(), s, sizeof s, reinterpret_cast<const unsigned char*>(message.data()),
             message.size(), mac, &len);
        // 32 bytes encode to 44 Base64 characters and EVP_EncodeBlock adds a terminating NUL,
        // hence 45 bytes; the count it returns excludes the NUL.
        unsigned char text[45];
        int n = EVP_EncodeBlock(text, mac, sizeof mac);
        return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
    };
    return {proof(nelvora::CTRL_LABEL), proof(nelvora::HOST_LABEL)};
}

class DeriveProofs : public ::testing::Test {
protected:
    DeriveProofs() {
        // k1 is filled with 0, 1, 2 and so on and the nonce with 100 to 115; the pinned answers
        // depend on these exact inputs.
        for (std::size_t i = 0; i < k1.size(); ++i) k1[i] = static_cast<std::uint8_t>(i);
        for (std::uint8_t i = 100; i < 116; ++i) nonce.push_back(i);
    }
    Key k1{};
    Bytes nonce;
    const std::string offer = "AA:BB";
    const std::string answer = "CC:DD";
};

}  // namespace

TEST_F(DeriveProofs, MatchesKnownAnswerAndDefinition) {
    Proofs got = derive_proofs(k1, nonce, offer, answer);
    // Pins the labels too: a change would lock out every other copy of the program.
    EXPECT_EQ(got.controller, "yQoXeQAiBlVf3yAkcYudlUuoVfbToBJn5C0agRMjYWQ=");
    EXPECT_EQ(got.host, "SCWiwfXhydfBaRE7qWONwRk+JNumOcmgrN831C1GISI=");

    Proofs expected = reference_proofs(k1, nonce, offer, answer);
    EXPECT_EQ(got.controller, expected.controller);
    EXPECT_EQ(got.host, expected.host);
}

TEST_F(DeriveProofs, AreDistinctAndBoundToEveryInput) {
    Proofs base = derive_proofs(k1, nonce, offer, answer);
    EXPECT_NE(base.controller, base.host);
    for (const std::string& proof : {base.controller, base.host}) {
        // A 32-byte value is ten full groups of three plus two bytes, which encode to 44
        // characters ending in one padding symbol.
        EXPECT_EQ(proof.size(), 44u);
        EXPECT_EQ(proof.back(), '=');
    }

    // Swapping offer and answer must change both proofs, so the order of the two fingerprints is
    // part of what they prove.
    Proofs swapped = derive_proofs(k1, nonce, answer, offer);
    EXPECT_NE(swapped.controller, base.controller);
    EXPECT_NE(swapped.host, base.host);

    // Stepping by 37 tries bits 0, 37, 74 and 111 of the 128 nonce bits.
    for (std::size_t bit = 0; bit < nonce.size() * 8; bit += 37) {
        Bytes flipped = nonce;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        Proofs changed = derive_proofs(k1, flipped, offer, answer);
        EXPECT_NE(changed.controller, base.controller) << "bit " << bit;
        EXPECT_NE(changed.host, base.host) << "bit " << bit;
    }

    Key other = k1;
    // Flips only the lowest bit of the last key byte.
    other[31] ^= 1;
    EXPECT_NE(derive_proofs(other, nonce, offer, answer).controller, base.controller);

    // The "|" separator keeps the split point: moving a character across it changes the proof.
    EXPECT_NE(derive_proofs(k1, nonce, "AA:B", "BCC:DD").controller, base.controller);
}

TEST_F(DeriveProofs, AcceptEmptyNonceAndFingerprints) {
    // With an empty nonce and empty fingerprints the HMAC message is just the label followed by
    // "|".
    Proofs got = derive_proofs(k1, {}, "", "");
    Proofs expected = reference_proofs(k1, {}, "", "");
    EXPECT_EQ(got.controller, expected.controller);
    EXPECT_EQ(got.host, expected.host);
}
