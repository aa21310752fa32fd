/*
 * Turns a PEM certificate into an SDP-style SHA-256 fingerprint, and reads the local or remote
 * certificate from a webrtcbin's DTLS transport. transport_fingerprint finds the transport through
 * dtls_transport, reads the named PEM property, and passes the text to
 * pem_certificate_fingerprint. If any step finds nothing, the result is nullopt.
 */
#include "peer/certificate_fingerprint.h"

#include <gst/webrtc/sctptransport.h>
#include <gst/webrtc/webrtc.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>

#include "core/gst_ptr.h"
#include "crypto/openssl_ptr.h"

namespace nelvora {

namespace {

// Each byte becomes two upper-case hex digits, with ':' before every byte but the first: {0x0F,
// 0xA0} gives "0F:A0", and a zero length gives an empty string.
std::string hex_pairs(const unsigned char* data, unsigned length) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        if (i) out.push_back(':');
        out.push_back(hex[data[i] >> 4]);
        out.push_back(hex[data[i] & 0x0F]);
    }
    return out;
}

// With max-bundle, media and data share one DTLS transport; either path reaches it.
GstPtr<GstWebRTCDTLSTransport> dtls_transport(GstElement* webrtcbin) {
    // The transceiver at index 0 is tried first. When it, its sender or the sender's transport is
    // missing, the SCTP transport used by the data channels is the fallback.
    GstWebRTCRTPTransceiver* raw_transceiver = nullptr;
    g_signal_emit_by_name(webrtcbin, "get-transceiver", 0, &raw_transceiver);
    GstPtr<GstWebRTCRTPTransceiver> transceiver(raw_transceiver);
    if (transceiver) {
        GstWebRTCRTPSender* raw_sender = nullptr;
        g_object_get(transceiver.get(), "sender", &raw_sender, nullptr);
        GstPtr<GstWebRTCRTPSender> sender(raw_sender);
        GstWebRTCDTLSTransport* dtls = nullptr;
        if (sender) g_object_get(sender.get(), "transport", &dtls, nullptr);
        if (dtls) return GstPtr<GstWebRTCDTLSTransport>(dtls);
    }
    GstWebRTCSCTPTransport* raw_sctp = nullptr;
    g_object_get(webrtcbin, "sctp-transport", &raw_sctp, nullptr);
    GstPtr<GstWebRTCSCTPTransport> sctp(raw_sctp);
    GstWebRTCDTLSTransport* dtls = nullptr;
    if (sctp) g_object_get(sctp.get(), "transport", &dtls, nullptr);
    return GstPtr<GstWebRTCDTLSTransport>(dtls);
}

std::optional<std::string> transport_fingerprint(GstElement* webrtcbin, const char* property) {
    GstPtr<GstWebRTCDTLSTransport> dtls = dtls_transport(webrtcbin);
    if (!dtls) return std::nullopt;
    gchar* raw_pem = nullptr;
    g_object_get(dtls.get(), property, &raw_pem, nullptr);
    GCharPtr pem(raw_pem);
    if (!pem) return std::nullopt;
    return pem_certificate_fingerprint(pem.get());
}

}  // namespace

std::optional<std::string> pem_certificate_fingerprint(std::string_view pem) {
    // BIO_new_mem_buf takes an int length, so longer text is refused rather than cast; empty text
    // cannot hold a certificate.
    if (pem.empty() || pem.size() > INT_MAX) return std::nullopt;
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return std::nullopt;
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) return std::nullopt;
    unsigned char* raw_der = nullptr;
    // Given a pointer to null, i2d_X509 allocates the DER buffer itself. OpensslBytes takes
    // ownership of it, so the buffer is released on every return below.
    int der_length = i2d_X509(cert.get(), &raw_der);
    OpensslBytes der(raw_der);
    if (der_length <= 0 || !der) return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned digest_length = 0;
    if (!EVP_Digest(der.get(), static_cast<size_t>(der_length), digest, &digest_length, EVP_sha256(), nullptr)) {
        return std::nullopt;
    }
    // SHA-256 gives 32 bytes, so the result is 95 characters long.
    return hex_pairs(digest, digest_length);
}

std::optional<std::string> remote_certificate_fingerprint(const Peer& peer) {
    if (!peer.webrtcbin) return std::nullopt;
    return transport_fingerprint(peer.webrtcbin.get(), "remote-certificate");
}

std::optional<std::string> local_certificate_fingerprint(GstElement* webrtcbin) {
    return transport_fingerprint(webrtcbin, "certificate");
}

}  // namespace nelvora
