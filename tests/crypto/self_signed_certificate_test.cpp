/*
 * Checks make_self_signed_certificate's PEM text by parsing it back with OpenSSL. parse reads the
 * certificate and then the key from one memory BIO. The first test checks for an EC key on
 * prime256v1, a signature that verifies with the embedded public key, a matching private key,
 * ECDSA with SHA-256 and a validity window around now. The second checks that two calls differ in
 * both key and serial.
 */
#include "crypto/self_signed_certificate.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <string>

#include "crypto/openssl_ptr.h"

namespace nelvora {
namespace {

struct Parsed {
    X509Ptr cert;
    PkeyPtr key;
};

// Reads the certificate and then the private key, in that order, as the DTLS elements do.
Parsed parse(const std::string& pem) {
    // The BIO reads pem's bytes in place, so pem must outlive it; each PEM read continues where
    // the last stopped, and a failed read leaves a null member for the caller's check.
    BioPtr text(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Parsed out;
    out.cert.reset(PEM_read_bio_X509(text.get(), nullptr, nullptr, nullptr));
    out.key.reset(PEM_read_bio_PrivateKey(text.get(), nullptr, nullptr, nullptr));
    return out;
}

TEST(SelfSignedCertificate, IsAnEcdsaP256CertificateSignedByTheKeyItCarries) {
    auto pem = make_self_signed_certificate("nelvora", 30);
    ASSERT_TRUE(pem) << pem.error().display();
    Parsed parsed = parse(*pem);
    ASSERT_TRUE(parsed.cert && parsed.key);

    EVP_PKEY* public_key = X509_get0_pubkey(parsed.cert.get());
    ASSERT_TRUE(public_key);
    EXPECT_EQ(EVP_PKEY_get_base_id(public_key), EVP_PKEY_EC);
    char group[64] = {};
    ASSERT_EQ(EVP_PKEY_get_group_name(public_key, group, sizeof group, nullptr), 1);
    EXPECT_STREQ(group, "prime256v1");
    EXPECT_EQ(X509_verify(parsed.cert.get(), public_key), 1);
    EXPECT_EQ(X509_check_private_key(parsed.cert.get(), parsed.key.get()), 1);
    EXPECT_EQ(X509_get_signature_nid(parsed.cert.get()), NID_ecdsa_with_SHA256);

    // Valid now, and not past the days asked for.
    std::time_t now = std::time(nullptr);
    EXPECT_LT(X509_cmp_time(X509_get0_notBefore(parsed.cert.get()), &now), 0);
    EXPECT_GT(X509_cmp_time(X509_get0_notAfter(parsed.cert.get()), &now), 0);
    // One day past the 30 asked for: a notAfter near now + 30 days must still fall before now + 31
    // days.
    std::time_t later = now + 31L * 24 * 3600;
    EXPECT_LT(X509_cmp_time(X509_get0_notAfter(parsed.cert.get()), &later), 0);
}

TEST(SelfSignedCertificate, EachOneHasAKeyAndASerialOfItsOwn) {
    auto first = make_self_signed_certificate("nelvora");
    auto second = make_self_signed_certificate("nelvora");
    ASSERT_TRUE(first && second);
    Parsed a = parse(*first);
    Parsed b = parse(*second);
    ASSERT_TRUE(a.cert && b.cert);
    EXPECT_NE(EVP_PKEY_eq(X509_get0_pubkey(a.cert.get()), X509_get0_pubkey(b.cert.get())), 1);
    EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(a.cert.get()), X509_get0_serialNumber(b.cert.get())), 0);
}

}  // namespace
}  // namespace nelvora
