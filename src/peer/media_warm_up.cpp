#include "peer/media_warm_up.h"

#include <gst/gst.h>

#include <functional>

#include "core/gst_ptr.h"
#include "peer/gst_element.h"
#include "peer/dtls_certificate.h"

namespace nelvora {

namespace {

// Loading a plug-in takes GStreamer's registry lock, so a session that needs the same plug-in
// meanwhile waits for this load instead of starting its own.
void load_feature(const char* name) {
    GstPtr<GstElementFactory> factory(gst_element_factory_find(name));
    if (!factory) return;
    GstPtr<GstPluginFeature> loaded(gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory.get())));
}

// The highest-ranked decoder that takes H.264 is the one decodebin tries first.
void load_h264_decoder() {
    PluginFeatureListPtr decoders(
        gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL));
    GstMiniPtr<GstCaps> h264(gst_caps_from_string("video/x-h264"));
    PluginFeatureListPtr fitting(gst_element_factory_list_filter(decoders.get(), h264.get(), GST_PAD_SINK, FALSE));
    fitting.reset(g_list_sort(fitting.release(), gst_plugin_feature_rank_compare_func));
    if (fitting) {
        GstPtr<GstPluginFeature> loaded(gst_plugin_feature_load(GST_PLUGIN_FEATURE(fitting->data)));
    }
}

}  // namespace

void warm_up_certificate(const std::function<void()>& plugin_loaded) {
    (void)run_dtls_certificate();
    load_feature("dtlsdec");
    if (plugin_loaded) plugin_loaded();
    // Every dtls element is made with the plug-in's own generated certificate before it is handed
    // ours; the plug-in makes it when the first element is created, on the RSA key the process
    // searched for from its start (peer/rsa_key_ahead) or, without that, one it searches for
    // itself. Either way here, where no session's first answer waits for it.
    (void)make_element("dtlsdec");
}

void warm_up_peers() {
    // queue: webrtcbin's transports make core elements while a remote description is applied.
    for (const char* name :
         {"webrtcbin", "nicesrc", "dtlssrtpenc", "srtpenc", "sctpenc", "rtpbin", "appsrc", "queue"}) {
        load_feature(name);
    }
}

void warm_up_decoder() {
    for (const char* name : {"decodebin", "rtph264depay", "h264parse", "videoconvert", "appsink"}) load_feature(name);
    load_h264_decoder();
}

}  // namespace nelvora
