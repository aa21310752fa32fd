#pragma once
// What the peer code asks of a WebRTC data channel, whichever it is.

#include <gst/webrtc/webrtc.h>

#include "core/gst_ptr.h"
#include "shared/channel_slot.h"

namespace nelvora {

// The channel's ready-state; a channel that cannot say counts as closed.
GstWebRTCDataChannelState channel_state(GstWebRTCDataChannel* channel);

// The slot's channel while it is open or already closing (both are worth waiting for), with a
// reference of its own; else null.
GObjectPtr<GstWebRTCDataChannel> live_channel(const ChannelSlotRef& slot);

}  // namespace nelvora
