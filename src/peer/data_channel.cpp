/*
 * Reads a data channel's ready-state, and hands out a referenced channel from a locked slot.
 */
#include "peer/data_channel.h"

#include <mutex>

namespace nelvora {

GstWebRTCDataChannelState channel_state(GstWebRTCDataChannel* channel) {
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    return state;
}

GObjectPtr<GstWebRTCDataChannel> live_channel(const ChannelSlotRef& slot) {
    if (!slot) return nullptr;
    std::lock_guard lock(slot->lock);
    GstWebRTCDataChannel* channel = slot->channel.get();
    if (!channel) return nullptr;
    const GstWebRTCDataChannelState state = channel_state(channel);
    if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN && state != GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING) return nullptr;
    // The reference is taken while the slot is locked, so the returned pointer stays valid after
    // the lock is released, even if the slot drops its own reference.
    g_object_ref(channel);
    return GObjectPtr<GstWebRTCDataChannel>(channel);
}

}  // namespace nelvora
