#include "peer/peer.h"

#include <chrono>
#include <utility>
#include <vector>

#include "core/gst_ptr.h"
#include "files/file_sender.h"
#include "peer/data_channel.h"
#include "peer/peer_teardown.h"

namespace nelvora {

namespace {

// How long a closing peer waits for the far side to reset its channels: a second without
// progress, as its queued messages leave and the far side answers within a round trip; one that
// is gone never does. A slow but live link gets longer, up to the limit.
constexpr auto CHANNEL_CLOSE_GRACE = std::chrono::seconds(1);
constexpr auto CHANNEL_CLOSE_LIMIT = std::chrono::seconds(5);

void on_channel_changed(GstWebRTCDataChannel*, gpointer) { recheck_closing_peers(); }
void on_channel_notify(GObject*, GParamSpec*, gpointer) { recheck_closing_peers(); }

}  // namespace

Peer::~Peer() {
    if (pipeline) close_peer(std::move(*this));
}

// A pipeline stopped at once takes everything still queued with it: the far side would learn
// of the end only when its connection times out, if ever, and a last Bye would be lost.
// The teardown worker closes "control" once its messages have left, which resets its stream
// behind those messages; the far side resets its own in answer, its word that it
// has everything ("on-close" here).
void close_peer(Peer peer, Closing how) {
    if (!peer.pipeline) return;
    if (peer.gate) peer.gate->close();
    // A transfer cut by the end of its session is lost anyway: "files" closes at once, and its
    // queue, megabytes perhaps, holds nothing up.
    if (GObjectPtr<GstWebRTCDataChannel> files = live_channel(peer.files);
        files && channel_state(files.get()) == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
        gst_webrtc_data_channel_close(files.get());
    }
    std::vector<GObjectPtr<GstWebRTCDataChannel>> closing;
    if (GObjectPtr<GstWebRTCDataChannel> control = live_channel(peer.control)) {
        g_signal_connect(control.get(), "on-close", G_CALLBACK(on_channel_changed), nullptr);
        g_signal_connect(control.get(), "notify::buffered-amount", G_CALLBACK(on_channel_notify), nullptr);
        g_signal_connect(control.get(), "notify::ready-state", G_CALLBACK(on_channel_notify), nullptr);
        closing.push_back(std::move(control));
    }
    hand_to_teardown(ClosingPeer{std::move(peer), std::move(closing), how == Closing::AfterBye, CHANNEL_CLOSE_GRACE,
                                 std::chrono::steady_clock::now() + CHANNEL_CLOSE_LIMIT});
}

Status ViewerPeer::send_files(std::vector<std::filesystem::path> paths) const {
    return start_file_sender(files, shared, wake, std::move(paths));
}

}  // namespace nelvora
