/*
 * Rewrites every fingerprint attribute in an SDP message, at session level and in each media
 * section, to carry a given SHA-256 value. rename_in walks one attribute list through accessor
 * lambdas, so the same loop serves both levels.
 */
#include "peer/description_fingerprint.h"

#include <string>

namespace nelvora {

namespace {

// GstSDPMessage and GstSDPMedia keep their attributes alike; `at` and `replace` pick which.
template <class Get, class Replace>
void rename_in(guint count, Get at, Replace replace, const std::string& value) {
    for (guint i = 0; i < count; ++i) {
        const GstSDPAttribute* attribute = at(i);
        if (!attribute || !attribute->key || std::string_view(attribute->key) != "fingerprint") continue;
        GstSDPAttribute renamed;
        // For the fingerprint "AB:CD" the value is "sha-256 AB:CD"; gst_sdp_attribute_set copies
        // the key and the value into renamed.
        gst_sdp_attribute_set(&renamed, "fingerprint", value.c_str());
        replace(i, &renamed);  // takes the attribute's strings over
    }
}

}  // namespace

void name_fingerprint(GstSDPMessage* sdp, std::string_view fingerprint) {
    const std::string value = "sha-256 " + std::string(fingerprint);
    rename_in(
        gst_sdp_message_attributes_len(sdp), [&](guint i) { return gst_sdp_message_get_attribute(sdp, i); },
        [&](guint i, GstSDPAttribute* a) { gst_sdp_message_replace_attribute(sdp, i, a); }, value);
    for (guint m = 0; m < gst_sdp_message_medias_len(sdp); ++m) {
        // gst_sdp_message_get_media returns a const pointer, but replacing attributes needs a
        // mutable one.
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, m));
        rename_in(
            gst_sdp_media_attributes_len(media), [&](guint i) { return gst_sdp_media_get_attribute(media, i); },
            [&](guint i, GstSDPAttribute* a) { gst_sdp_media_replace_attribute(media, i, a); }, value);
    }
}

}  // namespace nelvora
