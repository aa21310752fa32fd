/*
 * Gives a peer its common start: the process's DTLS certificate goes on a new pipeline, the event
 * gate is made and the caller's callback is rewrapped through it, then webrtcbin gets max-bundle
 * and the ICE servers.
 */
#include "peer/peer_start.h"

#include "peer/consent_watch.h"
#include "peer/dtls_certificate.h"
#include "peer/event_gate.h"
#include "peer/gst_element.h"
#include "peer/ice_servers.h"
#include "peer/redundant_send.h"

namespace nelvora {

Status start_peer(Peer& peer, PeerCallback& callback, const std::vector<protocol::IceServer>& ice_servers) {
    // A failed certificate returns before anything is made, leaving the peer empty.
    const Result<std::string>& certificate = run_dtls_certificate();
    if (!certificate) return certificate.error().context("could not make the DTLS certificate");
    peer.pipeline = own_floating(gst_pipeline_new(nullptr));
    use_dtls_certificate(peer.pipeline.get(), *certificate);
    peer.gate = std::make_shared<EventGate>();
    // Rewrapped in place, so the consent watch and every later use of the caller's callback pass
    // the gate.
    callback = gated(peer.gate, std::move(callback));
    watch_consent(peer.pipeline.get(), callback);
    send_control_twice(peer.pipeline.get());

    auto webrtcbin = make_element("webrtcbin");
    // The peer already holds its pipeline here, so dropping it closes it through close_peer.
    if (!webrtcbin) return webrtcbin.error().context("GStreamer webrtcbin is missing");
    peer.webrtcbin = std::move(*webrtcbin);
    gst_util_set_object_arg(G_OBJECT(peer.webrtcbin.get()), "bundle-policy", "max-bundle");
    apply_ice_servers(peer.webrtcbin.get(), ice_servers);
    return ok_status();
}

}  // namespace nelvora
