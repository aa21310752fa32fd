#pragma once
// The "control" data channel: its three callbacks, on both roles.

#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <memory>

#include "protocol/peer_msg.h"
#include "shared/peer_event.h"

namespace nelvora {

struct Peer;

// A channel's opening can show twice (its "on-open", and a ready-state already open when it is
// announced); the owner hears ControlOpen once.
class ControlOpening {
public:
    explicit ControlOpening(PeerCallback callback) : callback_(std::move(callback)) {}
    void raise();

private:
    PeerCallback callback_;
    std::atomic<bool> raised_{false};
};

// "on-open", "on-close" and "on-message-string" become ControlOpen, Closed and ControlText.
std::shared_ptr<ControlOpening> connect_control_channel(GstWebRTCDataChannel* channel, const PeerCallback& callback);

// Sends over "control" when it is open; otherwise the message is dropped.
void send_peer_msg(const Peer& peer, const protocol::PeerMsg& msg);

}  // namespace nelvora
