/*
 * Gathers the RTP packets of appsink samples into one buffer list until a packet ends an access
 * unit or the list reaches the limit; take then hands the list over.
 */
#include "capture/frame_batch.h"

namespace nelvora {

bool ends_access_unit(GstBuffer* packet) {
    guint8 head[2] = {0, 0};
    // The top bit of an RTP header's second byte is the marker bit; a packet shorter than two
    // bytes counts as not ending one.
    return gst_buffer_extract(packet, 0, head, sizeof head) == sizeof head && (head[1] & 0x80) != 0;
}

bool FrameBatch::add(GstSample* sample) {
    GstBufferList* list = gst_sample_get_buffer_list(sample);
    GstBuffer* single = list ? nullptr : gst_sample_get_buffer(sample);
    const guint length = list ? gst_buffer_list_length(list) : (single ? 1 : 0);
    if (length == 0) return false;
    if (!packets_) packets_.reset(gst_buffer_list_new_sized(length));
    for (guint i = 0; i < length; ++i) {
        gst_buffer_list_add(packets_.get(), gst_buffer_ref(list ? gst_buffer_list_get(list, i) : single));
    }
    GstBuffer* last = list ? gst_buffer_list_get(list, length - 1) : single;
    return ends_access_unit(last) || size() >= FRAME_BATCH_LIMIT;
}

GstMiniPtr<GstBufferList> FrameBatch::take() { return std::move(packets_); }

std::size_t FrameBatch::size() const { return packets_ ? gst_buffer_list_length(packets_.get()) : 0; }

}  // namespace nelvora
