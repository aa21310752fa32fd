// The host's peer, built in the order the connection needs it: appsrc and webrtcbin, the sending
// transceiver, the key-frame probe, the watches, READY, the two channels, PLAYING, then the offer.
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <memory>
#include <utility>

#include "files/inbox.h"
#include "peer/control_channel.h"
#include "peer/gst_element.h"
#include "peer/ice_servers.h"
#include "peer/negotiation.h"
#include "peer/peer.h"
#include "peer/peer_start.h"
#include "peer/peer_watch.h"
#include "protocol/rtp_caps.h"
#include "shared/signal_closure.h"

namespace nelvora {

namespace {

using KeyframeRequest = std::function<void()>;

// The viewer's key-frame requests reach the appsrc as upstream force-key-unit events.
GstPadProbeReturn key_unit_probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event && gst_video_event_is_force_key_unit(event)) (*static_cast<KeyframeRequest*>(data))();
    return GST_PAD_PROBE_OK;
}

Result<GstPtr<GstElement>> make_appsrc() {
    GstMiniPtr<GstCaps> caps(gst_caps_from_string(host_rtp_caps().c_str()));
    if (!caps) return Error("could not read the RTP caps");
    auto appsrc = make_element("appsrc");
    if (!appsrc) return appsrc.error();
    // do-timestamp: the capture clears each packet's times, so they are stamped in this pipeline's clock.
    g_object_set(appsrc->get(), "caps", caps.get(), "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp",
                 TRUE, nullptr);
    return appsrc;
}

// Send only, with NACK. The codec preferences are the appsrc's own caps: without them webrtcbin
// builds the offer's video section from the caps the appsrc has pushed, and an offer made before
// the appsrc's streaming thread first ran (a loaded machine) would carry no video at all.
void set_up_transceiver(GstElement* webrtcbin, GstElement* appsrc) {
    GstWebRTCRTPTransceiver* raw = nullptr;
    g_signal_emit_by_name(webrtcbin, "get-transceiver", 0, &raw);
    GstPtr<GstWebRTCRTPTransceiver> transceiver(raw);
    if (!transceiver) return;
    GstCaps* raw_caps = nullptr;
    g_object_get(appsrc, "caps", &raw_caps, nullptr);
    GstMiniPtr<GstCaps> caps(raw_caps);
    g_object_set(transceiver.get(), "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "do-nack", TRUE,
                 "codec-preferences", caps.get(), nullptr);
}

void add_key_unit_probe(GstElement* appsrc, KeyframeRequest on_keyframe_request) {
    GstPtr<GstPad> pad(gst_element_get_static_pad(appsrc, "src"));
    if (!pad) return;
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, key_unit_probe,
                      new KeyframeRequest(std::move(on_keyframe_request)), delete_notify_data<KeyframeRequest>);
}

GObjectPtr<GstWebRTCDataChannel> create_data_channel(GstElement* webrtcbin, const char* label) {
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(webrtcbin, "create-data-channel", label, nullptr, &channel);
    return GObjectPtr<GstWebRTCDataChannel>(channel);
}

ChannelSlotRef slot_holding(GObjectPtr<GstWebRTCDataChannel> channel) {
    auto slot = std::make_shared<ChannelSlot>();
    slot->channel = std::move(channel);
    return slot;
}

}  // namespace

Result<HostPeer> build_host_peer(const std::vector<protocol::IceServer>& ice_servers, PeerCallback callback,
                                 std::function<void()> on_keyframe_request) {
    HostPeer peer;  // on an early return its destructor tears down what exists so far
    if (auto started = start_peer(peer, callback, ice_servers); !started) return started.error();
    GstElement* webrtc = peer.webrtcbin.get();

    auto appsrc = make_appsrc();
    if (!appsrc) return appsrc.error();
    peer.appsrc = std::move(*appsrc);
    if (auto added = add_to_bin(peer.pipeline.get(), peer.appsrc.get()); !added) return added.error();
    if (auto added = add_to_bin(peer.pipeline.get(), webrtc); !added) return added.error();
    if (!gst_element_link(peer.appsrc.get(), webrtc)) return Error("could not link appsrc to webrtcbin");

    set_up_transceiver(webrtc, peer.appsrc.get());
    add_key_unit_probe(peer.appsrc.get(), std::move(on_keyframe_request));
    watch_peer_connection(peer.pipeline.get(), webrtc, callback);
    auto offer_gate = connect_negotiation_needed(webrtc, callback);

    if (auto ready = change_state(peer.pipeline.get(), GST_STATE_READY); !ready) return ready.error();

    auto control = create_data_channel(webrtc, "control");
    if (!control) return Error("could not create data channel");
    connect_control_channel(control.get(), callback);
    peer.control = slot_holding(std::move(control));

    peer.authenticated = std::make_shared<std::atomic<bool>>(false);

    auto files = create_data_channel(webrtc, "files");
    if (files) attach_inbox(files.get(), peer.authenticated);
    peer.files = slot_holding(std::move(files));

    if (auto playing = change_state(peer.pipeline.get(), GST_STATE_PLAYING); !playing) return playing.error();
    allow_offer(webrtc, *offer_gate);
    return peer;
}

}  // namespace nelvora
