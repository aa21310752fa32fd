#pragma once
// The viewer's receiving branch behind webrtcbin's video pad: decodebin, then the display
// branch once decodebin exposes decoded video.

#include <gst/gst.h>

#include <memory>

#include "core/result.h"
#include "shared/peer_event.h"
#include "shared/viewer_shared.h"
#include "peer/event_gate.h"
#include "peer/weak_element.h"

namespace nelvora {

struct DecodeContext {
    WeakElement pipeline;  // weak: webrtcbin, which holds this closure, lives inside the pipeline
    ViewerSharedRef viewer;
    WakeCallback wake;
    PeerCallback callback;
    EventGateRef gate;  // the peer's: frames stop when it closes
};

// webrtcbin's "pad-added": builds the decode branch behind a new source pad; a failure is
// reported as PeerEvent::Failed "video decoder: {}".
void on_webrtc_pad_added(GstElement* webrtcbin, GstPad* pad, std::shared_ptr<DecodeContext> ctx);

// decodebin added to pipeline and linked behind pad; on an error nothing of it stays.
Status build_decode_branch(GstElement* pipeline, GstPad* pad, ViewerSharedRef viewer, WakeCallback wake,
                           EventGateRef gate = nullptr);

}  // namespace nelvora
