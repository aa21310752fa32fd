#pragma once
// A data channel shared between a peer's owner and GStreamer callbacks; empty until known.

#include <gst/webrtc/webrtc.h>

#include <memory>
#include <mutex>

#include "core/gst_ptr.h"

namespace nelvora {

struct ChannelSlot {
    std::mutex lock;
    GObjectPtr<GstWebRTCDataChannel> channel;  // one reference, or empty
};

using ChannelSlotRef = std::shared_ptr<ChannelSlot>;

}  // namespace nelvora
