#pragma once
// The "control" data channel: its three callbacks, on both roles.

#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <memory>

#include "shared/peer_event.h"

namespace nelvora {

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

GstWebRTCDataChannelState channel_state(GstWebRTCDataChannel* channel);

}  // namespace nelvora
