#include "capture/capture_fanout.h"

#include <gst/app/gstappsrc.h>

namespace nelvora {

GstBuffer* peer_copy(GstBuffer* buffer) {
    // gst_buffer_copy refs the memory blocks; only the metadata is new.
    GstBuffer* copy = gst_buffer_copy(buffer);
    GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    return copy;
}

void push_to_subscribers(GstBufferList* packets, const std::vector<GstPtr<GstElement>>& subscribers) {
    const guint length = gst_buffer_list_length(packets);
    for (const auto& element : subscribers) {
        GstBufferList* copies = gst_buffer_list_new_sized(length);
        for (guint i = 0; i < length; ++i) gst_buffer_list_add(copies, peer_copy(gst_buffer_list_get(packets, i)));
        gst_app_src_push_buffer_list(GST_APP_SRC(element.get()), copies);
    }
}

GstFlowReturn on_capture_sample(GstAppSink* sink, gpointer user_data) {
    auto* context = static_cast<SampleContext*>(user_data);
    GstMiniPtr<GstSample> sample(gst_app_sink_pull_sample(sink));
    if (!sample) return GST_FLOW_EOS;
    // The start waits on the bus: a message wakes it at the first packet, not at its next poll.
    if (!context->frames_arrived->exchange(true)) {
        gst_element_post_message(GST_ELEMENT(sink),
                                 gst_message_new_application(GST_OBJECT(sink), gst_structure_new_empty(FIRST_PACKET)));
    }
    // A whole frame per push wakes each peer's streaming thread once per frame, not per packet.
    if (!context->batch.add(sample.get())) return GST_FLOW_OK;
    GstMiniPtr<GstBufferList> frame = context->batch.take();
    if (context->encoded) context->encoded->add(static_cast<std::uint32_t>(gst_buffer_list_calculate_size(frame.get())));
    std::lock_guard lock(context->subscribers->mutex);
    push_to_subscribers(frame.get(), context->subscribers->list);
    return GST_FLOW_OK;
}

void install_sample_callback(GstAppSink* sink, SampleContext context) {
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = on_capture_sample;
    gst_app_sink_set_callbacks(sink, &callbacks, new SampleContext(std::move(context)),
                               [](gpointer data) { delete static_cast<SampleContext*>(data); });
}

}  // namespace nelvora
