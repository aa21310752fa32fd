#include "peer/media_warm_up.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/gst_ptr.h"
#include "peer/gst_element.h"
#include "peer_pair.h"

namespace nelvora {
namespace {

using namespace std::chrono_literals;
using test::PeerPair;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};

// ctest runs each test in a process of its own, so the warm-up here makes the process's
// certificate, with the key generation raced as in the program.
TEST(MediaWarmUp, CertificateMadeAheadIsSoundAndCarriesAConnection) {
    warm_up_certificate();

    auto dtls = make_element("dtlsdec");
    ASSERT_TRUE(dtls) << dtls.error().display();
    gchar* raw_pem = nullptr;
    g_object_get(dtls->get(), "pem", &raw_pem, nullptr);
    ASSERT_NE(raw_pem, nullptr);
    const std::string pem(raw_pem);
    g_free(raw_pem);

    std::unique_ptr<BIO, BioFree> text(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(text.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(cert);
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    ASSERT_TRUE(key);
    EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
    BIGNUM* raw_e = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(key, "e", &raw_e), 1);
    std::unique_ptr<BIGNUM, BnFree> e(raw_e);
    EXPECT_TRUE(BN_is_word(e.get(), 65537));
    // Self-signed: the private key that signed it belongs to the public key it carries.
    EXPECT_EQ(X509_verify(cert.get(), key), 1);

    // Both peers of the pair share that certificate: the DTLS handshake and what runs over it.
    PeerPair pair;
    ASSERT_TRUE(pair.built()) << pair.build_error;
    EXPECT_TRUE(pair.pump_until(
        [&] {
            return pair.count<peer_event::ControlOpen>(PeerPair::Side::Host) > 0 &&
                   pair.count<peer_event::ControlOpen>(PeerPair::Side::Viewer) > 0 && pair.video_buffers > 0;
        },
        20s));
}

}  // namespace
}  // namespace nelvora
