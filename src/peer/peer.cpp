#include "peer/peer.h"

#include <chrono>
#include <utility>
#include <vector>

#include "core/gst_ptr.h"
#include "files/file_sender.h"
#include "peer/control_channel.h"
#include "peer/peer_teardown.h"

namespace nelvora {

namespace {

// How long a closing peer waits for the far side to reset its channels. A far side that is
// there answers within a round trip; one that is gone never does.
constexpr auto CHANNEL_CLOSE_GRACE = std::chrono::seconds(1);

// The slot's channel while it is open or already closing: both are worth waiting for.
GObjectPtr<GstWebRTCDataChannel> live_channel(const ChannelSlotRef& slot) {
    if (!slot) return nullptr;
    std::lock_guard lock(slot->lock);
    GstWebRTCDataChannel* channel = slot->channel.get();
    if (!channel) return nullptr;
    const GstWebRTCDataChannelState state = channel_state(channel);
    if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN && state != GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING) return nullptr;
    g_object_ref(channel);
    return GObjectPtr<GstWebRTCDataChannel>(channel);
}

void on_channel_closed(GstWebRTCDataChannel*, gpointer) { recheck_closing_peers(); }

}  // namespace

Peer::~Peer() {
    if (pipeline) close_peer(std::move(*this));
}

// A pipeline stopped at once takes everything still queued with it: the far side would learn
// of the end only when its connection times out, if ever, and a last Bye would be lost.
// Closing the open channels first sends what is queued, then resets their streams; the far side
// resets its own in answer, which is its word that it has everything ("on-close" here).
void close_peer(Peer peer) {
    if (!peer.pipeline) return;
    if (peer.gate) peer.gate->close();
    std::vector<GObjectPtr<GstWebRTCDataChannel>> closing;
    for (const ChannelSlotRef* slot : {&peer.control, &peer.files}) {
        GObjectPtr<GstWebRTCDataChannel> channel = live_channel(*slot);
        if (!channel) continue;
        g_signal_connect(channel.get(), "on-close", G_CALLBACK(on_channel_closed), nullptr);
        if (channel_state(channel.get()) == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
            gst_webrtc_data_channel_close(channel.get());
        }
        closing.push_back(std::move(channel));
    }
    hand_to_teardown(
        ClosingPeer{std::move(peer), std::move(closing), std::chrono::steady_clock::now() + CHANNEL_CLOSE_GRACE});
}

Status Peer::send_files(std::vector<std::filesystem::path> paths) const {
    if (!viewer) return Error("only a viewer sends files");
    return start_file_sender(files, viewer->shared, viewer->wake, std::move(paths));
}

}  // namespace nelvora
