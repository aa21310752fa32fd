#pragma once
// Owning handles for the SDP and WebRTC records webrtcbin hands over: released on destruction.

#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <memory>

namespace nelvora {

struct SdpMessageFree {
    void operator()(GstSDPMessage* message) const {
        if (message) gst_sdp_message_free(message);
    }
};
using SdpMessagePtr = std::unique_ptr<GstSDPMessage, SdpMessageFree>;

struct SessionDescriptionFree {
    void operator()(GstWebRTCSessionDescription* description) const {
        if (description) gst_webrtc_session_description_free(description);
    }
};
using SessionDescriptionPtr = std::unique_ptr<GstWebRTCSessionDescription, SessionDescriptionFree>;

}  // namespace nelvora
