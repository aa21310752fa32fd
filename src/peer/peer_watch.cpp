#include "peer/peer_watch.h"

#include <gst/webrtc/webrtc.h>

#include <memory>
#include <string>

#include "core/gst_ptr.h"
#include "shared/signal_closure.h"

namespace nelvora {

namespace {

void on_ice_candidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    if (!candidate) return;
    closure_data<PeerCallback>(data)(peer_event::LocalIce{candidate, mline});
}

void on_connection_state(GObject* webrtcbin, GParamSpec*, gpointer data) {
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtcbin, "connection-state", &state, nullptr);
    auto& callback = closure_data<PeerCallback>(data);
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED) {
        callback(peer_event::Failed{"connection lost"});
    } else if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED) {
        callback(peer_event::Closed{});
    }
}

// Runs on whichever thread posts; the message stops here. A closing remote side shows up as
// an error too ("SCTP association went into error state"), which ends the session like any other.
GstBusSyncReply on_peer_bus_message(GstBus*, GstMessage* message, gpointer data) {
    GstMiniPtr<GstMessage> owned(message);  // a dropped message is the handler's to release
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* raw = nullptr;
        gst_message_parse_error(message, &raw, nullptr);
        GErrorPtr error(raw);
        std::string reason = error && error->message ? error->message : "pipeline error";
        closure_data<PeerCallback>(data)(peer_event::Failed{std::move(reason)});
    }
    return GST_BUS_DROP;
}

}  // namespace

void watch_peer_connection(GstElement* pipeline, GstElement* webrtcbin, const PeerCallback& callback) {
    connect_owned(webrtcbin, "on-ice-candidate", G_CALLBACK(on_ice_candidate),
                  std::make_unique<PeerCallback>(callback));
    connect_owned(webrtcbin, "notify::connection-state", G_CALLBACK(on_connection_state),
                  std::make_unique<PeerCallback>(callback));
    GstPtr<GstBus> bus(gst_element_get_bus(pipeline));
    if (bus) {
        gst_bus_set_sync_handler(bus.get(), on_peer_bus_message, new PeerCallback(callback),
                                 delete_notify_data<PeerCallback>);
    }
}

}  // namespace nelvora
