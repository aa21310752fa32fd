#include "peer/peer_start.h"

#include "peer/event_gate.h"
#include "peer/gst_element.h"
#include "peer/ice_servers.h"

namespace nelvora {
namespace {

// Keep-alives that need an answer: a far side that vanished (killed, network gone) then fails
// the connection instead of leaving it up for ever.
void detect_lost_peer(GstElement* webrtcbin) {
    GObject* ice = nullptr;
    g_object_get(webrtcbin, "ice-agent", &ice, nullptr);
    if (ice == nullptr) return;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent") != nullptr) {
        GObject* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent != nullptr) {
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "keepalive-conncheck") != nullptr) {
                g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
            }
            g_object_unref(agent);
        }
    }
    gst_object_unref(ice);
}

}  // namespace

Status start_peer(Peer& peer, PeerCallback& callback, const std::vector<protocol::IceServer>& ice_servers) {
    peer.pipeline = own_floating(gst_pipeline_new(nullptr));
    peer.gate = std::make_shared<EventGate>();
    callback = gated(peer.gate, std::move(callback));

    auto webrtcbin = make_element("webrtcbin");
    if (!webrtcbin) return webrtcbin.error().context("GStreamer webrtcbin is missing");
    peer.webrtcbin = std::move(*webrtcbin);
    gst_util_set_object_arg(G_OBJECT(peer.webrtcbin.get()), "bundle-policy", "max-bundle");
    apply_ice_servers(peer.webrtcbin.get(), ice_servers);
    detect_lost_peer(peer.webrtcbin.get());
    return ok_status();
}

}  // namespace nelvora
