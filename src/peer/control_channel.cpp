/*
 * Connects a data channel's open, close and string-message signals to a PeerCallback, and sends
 * protocol messages over the peer's control channel. Opening goes through a shared ControlOpening,
 * so it can be raised from more than one place but is reported once. Each signal closure owns its
 * own copy of the callback or of the shared pointer.
 */
#include "peer/control_channel.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "peer/data_channel.h"
#include "peer/peer.h"
#include "shared/signal_closure.h"

namespace nelvora {

namespace {

// Room for the short messages (pointer moves, keys) without growing.
constexpr std::size_t PEER_MSG_RESERVE = 128;

void on_control_open(GstWebRTCDataChannel*, gpointer data) {
    closure_data<std::shared_ptr<ControlOpening>>(data)->raise();
}

void on_control_close(GstWebRTCDataChannel*, gpointer data) {
    closure_data<PeerCallback>(data)(peer_event::Closed{});
}

void on_control_message(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    // A null text is ignored and not turned into a ControlText.
    if (!text) return;
    closure_data<PeerCallback>(data)(peer_event::ControlText{text});
}

}  // namespace

void ControlOpening::raise() {
    // exchange returns the previous value, so only the first caller sees false and emits
    // ControlOpen.
    if (!raised_.exchange(true)) callback_(peer_event::ControlOpen{});
}

std::shared_ptr<ControlOpening> connect_control_channel(GstWebRTCDataChannel* channel,
                                                        const PeerCallback& callback) {
    auto opening = std::make_shared<ControlOpening>(callback);
    connect_owned(channel, "on-open", G_CALLBACK(on_control_open),
                  std::make_unique<std::shared_ptr<ControlOpening>>(opening));
    connect_owned(channel, "on-close", G_CALLBACK(on_control_close), std::make_unique<PeerCallback>(callback));
    connect_owned(channel, "on-message-string", G_CALLBACK(on_control_message),
                  std::make_unique<PeerCallback>(callback));
    return opening;
}

void send_peer_msg(const Peer& peer, const protocol::PeerMsg& msg) {
    std::string text;
    text.reserve(PEER_MSG_RESERVE);
    protocol::write_peer_msg(msg, text);
    if (!peer.control) return;
    // The slot's lock is held through both the state check and the send, so its channel cannot be
    // replaced or cleared between them.
    std::lock_guard lock(peer.control->lock);
    GstWebRTCDataChannel* channel = peer.control->channel.get();
    // Not queued for later: a session's messages mean nothing once their moment has passed.
    if (!channel || channel_state(channel) != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return;
    GError* raw = nullptr;
    gst_webrtc_data_channel_send_string_full(channel, text.c_str(), &raw);
    GErrorPtr discarded(raw);  // a failed send shows up as the channel closing
}

}  // namespace nelvora
