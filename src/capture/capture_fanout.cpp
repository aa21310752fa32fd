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

void push_to_subscribers(GstSample* sample, const std::vector<GstPtr<GstElement>>& subscribers) {
    GstBufferList* list = gst_sample_get_buffer_list(sample);
    GstBuffer* buffer = list ? nullptr : gst_sample_get_buffer(sample);
    for (const auto& element : subscribers) {
        GstAppSrc* appsrc = GST_APP_SRC(element.get());
        if (list) {
            const guint length = gst_buffer_list_length(list);
            GstBufferList* copies = gst_buffer_list_new_sized(length);
            for (guint i = 0; i < length; ++i) gst_buffer_list_add(copies, peer_copy(gst_buffer_list_get(list, i)));
            gst_app_src_push_buffer_list(appsrc, copies);
        } else if (buffer) {
            gst_app_src_push_buffer(appsrc, peer_copy(buffer));
        }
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
    std::lock_guard lock(context->subscribers->mutex);
    push_to_subscribers(sample.get(), context->subscribers->list);
    return GST_FLOW_OK;
}

void install_sample_callback(GstAppSink* sink, SampleContext context) {
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = on_capture_sample;
    gst_app_sink_set_callbacks(sink, &callbacks, new SampleContext(std::move(context)),
                               [](gpointer data) { delete static_cast<SampleContext*>(data); });
}

}  // namespace nelvora
