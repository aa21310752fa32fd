#include "peer/media_warm_up.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/gst_ptr.h"
#include "crypto/fingerprint.h"
#include "peer/certificate_fingerprint.h"
#include "crypto/openssl_ptr.h"
#include "peer/dtls_certificate.h"
#include "peer/gst_element.h"
#include "peer/rsa_key_ahead.h"
#include "peer_pair.h"

namespace nelvora {
namespace {

using namespace std::chrono_literals;
using test::PeerPair;


// What a DTLS decoder answers for its "pem": the certificate its connections use.
std::optional<std::string> decoder_fingerprint(GstElement* element) {
    gchar* raw_pem = nullptr;
    g_object_get(element, "pem", &raw_pem, nullptr);
    GCharPtr pem(raw_pem);
    if (!pem) return std::nullopt;
    return pem_certificate_fingerprint(pem.get());
}

// Every DTLS decoder inside a peer's pipeline.
std::vector<std::string> decoder_fingerprints(GstElement* pipeline) {
    std::vector<std::string> found;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (factory_name(element) == "dtlssrtpdec") {
            if (auto fingerprint = decoder_fingerprint(element)) found.push_back(*fingerprint);
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// ctest runs each test in a process of its own, so the warm-up here makes the run's certificate.
TEST(MediaWarmUp, TheRunsCertificateIsOfferedAndUsedByBothPeers) {
    // The plug-in registers its certificate type when it makes its own certificate: only a
    // process sharing its tests (the sanitizer's shards) may have done so already.
    const bool plugin_made_its_own = g_type_from_name("GstDtlsCertificate") != 0;
    RsaKeyAhead key_ahead;  // as the program starts it
    warm_up_certificate();
    // The plug-in's certificate was made on the key searched for ahead, not on a search of its own.
    if (!plugin_made_its_own) {
        EXPECT_TRUE(key_ahead.taken());
    }
    const Result<std::string>& certificate = run_dtls_certificate();
    ASSERT_TRUE(certificate) << certificate.error().display();
    EXPECT_EQ(&run_dtls_certificate(), &certificate);  // one for the run
    auto ours = pem_certificate_fingerprint(*certificate);
    ASSERT_TRUE(ours);

    BioPtr text(BIO_new_mem_buf(certificate->data(), static_cast<int>(certificate->size())));
    X509Ptr cert(PEM_read_bio_X509(text.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(cert);
    EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(cert.get())), EVP_PKEY_EC);

    // A bare DTLS element still carries the plug-in's own certificate: ours is a peer's only.
    auto bare = make_element("dtlssrtpdec");
    ASSERT_TRUE(bare) << bare.error().display();
    auto bare_fingerprint = decoder_fingerprint(bare->get());
    ASSERT_TRUE(bare_fingerprint);
    EXPECT_NE(*bare_fingerprint, *ours);

    PeerPair pair;
    ASSERT_TRUE(pair.built()) << pair.build_error;
    ASSERT_TRUE(pair.pump_until(
        [&] {
            return pair.count<peer_event::ControlOpen>(PeerPair::Side::Host) > 0 &&
                   pair.count<peer_event::ControlOpen>(PeerPair::Side::Viewer) > 0 && pair.video_buffers > 0;
        },
        20s));

    // Both descriptions name it, and each side's handshake saw it from the other.
    EXPECT_EQ(sdp_fingerprint(pair.offer_sent), ours);
    EXPECT_EQ(sdp_fingerprint(pair.answer_sent), ours);
    EXPECT_EQ(remote_certificate_fingerprint(*pair.viewer), ours);
    EXPECT_EQ(remote_certificate_fingerprint(*pair.host), ours);
    for (GstElement* pipeline : {pair.host->pipeline.get(), pair.viewer->pipeline.get()}) {
        auto decoders = decoder_fingerprints(pipeline);
        ASSERT_FALSE(decoders.empty());
        for (const std::string& fingerprint : decoders) EXPECT_EQ(fingerprint, *ours);
    }
}

}  // namespace
}  // namespace nelvora
