/*
 * Makes one self-signed certificate per process, and gives it to each DTLS-SRTP decoder a pipeline
 * gains.
 */
#include "peer/dtls_certificate.h"

#include <memory>
#include <string>

#include "crypto/self_signed_certificate.h"
#include "peer/gst_element.h"
#include "shared/signal_closure.h"

namespace nelvora {

namespace {

void hand_certificate_to_decoder(GstBin*, GstBin*, GstElement* element, gpointer data) {
    if (factory_name(element) != "dtlssrtpdec") return;
    g_object_set(element, "pem", closure_data<std::string>(data).c_str(), nullptr);
}

}  // namespace

const Result<std::string>& run_dtls_certificate() {
    // A function-local static is initialised once and thread-safely, so every call returns the
    // same certificate or the same error.
    static const Result<std::string> made = make_self_signed_certificate("nelvora");
    return made;
}

void use_dtls_certificate(GstElement* pipeline, const std::string& pem) {
    connect_owned(pipeline, "deep-element-added", G_CALLBACK(hand_certificate_to_decoder),
                  std::make_unique<std::string>(pem));
}

}  // namespace nelvora
