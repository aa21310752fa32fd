#pragma once
// One WebRTC peer connection on webrtcbin: the host's sending side or the viewer's receiving side.

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gst_ptr.h"
#include "core/result.h"
#include "shared/channel_slot.h"
#include "peer/event_gate.h"
#include "shared/peer_event.h"
#include "shared/viewer_shared.h"
#include "protocol/peer_msg.h"
#include "protocol/signal_data.h"

namespace nelvora {

// What both roles are: owned by the engine, never shared; only the slots are shared with
// callbacks. A peer is closed by close_peer; one dropped while it still holds its pipeline is
// closed the same way. A role's own parts are in HostPeer and ViewerPeer, so what a role cannot
// do does not compile; close_peer takes this core, and the role's parts go with their owner.
struct Peer {
    GstPtr<GstElement> pipeline;
    GstPtr<GstElement> webrtcbin;
    ChannelSlotRef control;
    ChannelSlotRef files;
    EventGateRef gate;  // every report of this peer passes it; closed first on close

    Peer() = default;
    Peer(Peer&& other) noexcept = default;
    Peer& operator=(Peer&&) = delete;
    ~Peer();
};

// The sending side: the capture pushes RTP packets into its appsrc; its inbox takes files
// once the engine has let the controller in.
struct HostPeer : Peer {
    GstPtr<GstElement> appsrc;
    std::shared_ptr<std::atomic<bool>> authenticated;
};

// The receiving side: where its frames and its transfer's status go, and how it asks for a repaint.
struct ViewerPeer : Peer {
    ViewerSharedRef shared;
    WakeCallback wake;

    // Starts sending paths over "files"; an error when the sender refuses.
    Status send_files(std::vector<std::filesystem::path> paths) const;
};

// The offerer: an appsrc for the capture's RTP packets, and the "control" and "files" channels.
// on_keyframe_request runs on a streaming thread whenever the viewer asks for a key frame.
Result<HostPeer> build_host_peer(const std::vector<protocol::IceServer>& ice_servers, PeerCallback callback,
                                 std::function<void()> on_keyframe_request);

// The answerer: receives the host's channels and its video, which goes to the decode branch.
Result<ViewerPeer> build_viewer_peer(const std::vector<protocol::IceServer>& ice_servers, PeerCallback callback,
                                     ViewerSharedRef viewer, WakeCallback wake);

// Applies a relayed description: "offer" exactly, or anything else as an answer.
// An offer is answered through callback.
Status set_remote_description(Peer& peer, std::string_view kind, std::string_view sdp, PeerCallback callback);

void add_ice_candidate(Peer& peer, std::uint32_t mline, const std::string& candidate);

// Closes the peer and returns at once: silences it (no report and no frame after this returns),
// starts closing its open channels (queued messages leave first, the far side hears at once),
// then hands it to the teardown worker, which takes its pipeline down once the far side has
// reset those channels, or after a second without progress (peer/peer_teardown.h).
//
// After a Bye the far side closes the channels itself once it has handled everything before the
// Bye; GStreamer's SCTP elements drop messages still on their way when a stream is reset under
// them, so a peer closed AfterBye leaves the reset to the far side and waits for it instead.
enum class Closing { Now, AfterBye };
void close_peer(Peer peer, Closing how = Closing::Now);

}  // namespace nelvora
