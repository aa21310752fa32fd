#include "capture/capture_bus.h"

#include "core/gst_ptr.h"

namespace nelvora {

GstBusSyncReply on_capture_bus_message(GstBus*, GstMessage* message, gpointer user_data) {
    auto& on_failed = *static_cast<CaptureFailedCallback*>(user_data);
    GstMiniPtr<GstMessage> owned(message);
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            GError* raw = nullptr;
            gst_message_parse_error(message, &raw, nullptr);
            GErrorPtr error(raw);
            if (on_failed) on_failed(error && error->message ? error->message : "capture error");
            break;
        }
        case GST_MESSAGE_EOS:
            if (on_failed) on_failed("screen sharing was stopped");
            break;
        default:
            break;
    }
    return GST_BUS_DROP;
}

void install_capture_bus_handler(GstBus* bus, CaptureFailedCallback on_failed) {
    auto* data = new CaptureFailedCallback(std::move(on_failed));
    gst_bus_set_sync_handler(bus, on_capture_bus_message, data,
                             [](gpointer owned) { delete static_cast<CaptureFailedCallback*>(owned); });
    // Messages posted before the handler (an error just after the first packet) would sit in
    // the queue unseen, since nothing pops it from now on.
    while (GstMessage* queued = gst_bus_pop(bus)) on_capture_bus_message(bus, queued, data);
}

void remove_capture_bus_handler(GstBus* bus) {
    // GStreamer calls the old handler's destroy notify here.
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
}

}  // namespace nelvora
