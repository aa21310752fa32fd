#include "peer/redundant_send.h"

#include <cstring>

#include "core/gst_ptr.h"

namespace nelvora {

namespace {

// First bytes of a datagram on the ICE transport: 20 to 63 a DTLS record (its content type),
// 128 to 191 RTP or RTCP, told apart by the second byte (RTCP packet types 192 to 223).
constexpr unsigned char DTLS_CHANGE_CIPHER_SPEC = 20;
constexpr unsigned char DTLS_ALERT = 21;
constexpr unsigned char DTLS_HANDSHAKE = 22;
constexpr unsigned char DTLS_APPLICATION_DATA = 23;

GQuark copy_mark() {
    static const GQuark quark = g_quark_from_static_string("nelvora-second-copy");
    return quark;
}

bool worth_a_copy(GstBuffer* buffer) {
    unsigned char head[2] = {};
    const gsize size = gst_buffer_get_size(buffer);
    if (gst_buffer_extract(buffer, 0, head, sizeof head) != sizeof head) return false;
    return send_twice(head, size);
}

// On the sink's streaming thread, before the sink sends the buffer: the copy goes first, marked
// so that this probe lets it pass. The pad's stream lock is recursive.
GstPadProbeReturn on_outgoing(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || gst_mini_object_get_qdata(GST_MINI_OBJECT(buffer), copy_mark())) return GST_PAD_PROBE_OK;
    if (!worth_a_copy(buffer)) return GST_PAD_PROBE_OK;
    GstBuffer* copy = gst_buffer_copy(buffer);  // shares the memory
    gst_mini_object_set_qdata(GST_MINI_OBJECT(copy), copy_mark(), GINT_TO_POINTER(1), nullptr);
    (void)gst_pad_chain(pad, copy);
    return GST_PAD_PROBE_OK;
}

// webrtcbin adds its ICE sinks when a description is applied, deep inside its own bins.
void on_ice_sink_added(GstBin*, GstBin*, GstElement* element, gpointer) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || std::strcmp(GST_OBJECT_NAME(factory), "nicesink") != 0) return;
    GstPtr<GstPad> pad(gst_element_get_static_pad(element, "sink"));
    if (pad) gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, on_outgoing, nullptr, nullptr);
}

}  // namespace

bool send_twice(const unsigned char* bytes, std::size_t size) {
    if (size < 2) return false;
    const unsigned char first = bytes[0];
    if (first == DTLS_CHANGE_CIPHER_SPEC || first == DTLS_ALERT || first == DTLS_HANDSHAKE) return true;
    if (size > REDUNDANT_MAX_BYTES) return false;
    if (first == DTLS_APPLICATION_DATA) return true;
    const bool rtp_version_2 = first >= 128 && first <= 191;
    return rtp_version_2 && bytes[1] >= 192 && bytes[1] <= 223;
}

void send_control_twice(GstElement* pipeline) {
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(on_ice_sink_added), nullptr);
}

}  // namespace nelvora
