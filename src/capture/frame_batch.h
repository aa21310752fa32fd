#pragma once
// The packets of one access unit, gathered so that each peer gets a frame in one push.

#include <gst/gst.h>

#include <cstddef>

#include "core/gst_ptr.h"

namespace nelvora {

// More packets than this go out without waiting for the end of their access unit.
inline constexpr std::size_t FRAME_BATCH_LIMIT = 256;

// Whether an RTP packet carries the marker bit: the payloader sets it on an access unit's last packet.
bool ends_access_unit(GstBuffer* packet);

// Used only on the appsink's streaming thread.
class FrameBatch {
public:
    // Adds the sample's packets (references, not copies); true when the batch is ready to go:
    // its last packet ends an access unit, or it holds FRAME_BATCH_LIMIT packets.
    bool add(GstSample* sample);
    // Hands over what was gathered; the batch starts empty again.
    GstMiniPtr<GstBufferList> take();
    std::size_t size() const;

private:
    GstMiniPtr<GstBufferList> packets_;
};

}  // namespace nelvora
