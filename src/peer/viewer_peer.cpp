// The viewer's peer: webrtcbin alone, answering the host. The channels arrive through
// "on-data-channel", the video through "pad-added", which hands it to the decode branch.
#include <gst/webrtc/webrtc.h>

#include <memory>
#include <string>
#include <utility>

#include "files/transfer_progress.h"
#include "peer/control_channel.h"
#include "peer/data_channel.h"
#include "peer/decode_branch.h"
#include "peer/gst_element.h"
#include "peer/ice_servers.h"
#include "peer/peer.h"
#include "peer/peer_start.h"
#include "peer/peer_watch.h"
#include "shared/signal_closure.h"

namespace nelvora {

namespace {

// Milliseconds of jitter buffering: enough for a LAN, short enough for a pointer to feel direct.
constexpr guint VIEWER_LATENCY_MS = 40;

struct ChannelContext {
    ViewerSharedRef viewer;
    WakeCallback wake;
    ChannelSlotRef control;
    ChannelSlotRef files;
    PeerCallback callback;
};

struct FilesReplyContext {
    ViewerSharedRef viewer;
    WakeCallback wake;
};

void on_files_reply_message(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    if (!text) return;
    auto& ctx = closure_data<FilesReplyContext>(data);
    on_files_reply(text, ctx.viewer, ctx.wake);
}

void store(ChannelSlot& slot, GstWebRTCDataChannel* channel) {
    g_object_ref(channel);
    std::lock_guard lock(slot.lock);
    slot.channel.reset(channel);
}

// Any label but "files" is taken as "control"; a channel announced already open counts as opened.
void on_data_channel(GstElement*, GObject* announced, gpointer data) {
    if (!announced || !GST_IS_WEBRTC_DATA_CHANNEL(announced)) return;
    auto* channel = GST_WEBRTC_DATA_CHANNEL(announced);
    auto& ctx = closure_data<ChannelContext>(data);
    gchar* raw_label = nullptr;
    g_object_get(channel, "label", &raw_label, nullptr);
    GCharPtr label(raw_label);
    if (label && std::string(label.get()) == "files") {
        connect_owned(channel, "on-message-string", G_CALLBACK(on_files_reply_message),
                      std::make_unique<FilesReplyContext>(FilesReplyContext{ctx.viewer, ctx.wake}));
        store(*ctx.files, channel);
        return;
    }
    // In its slot before anyone hears of it: a message sent on ControlOpen, or in answer to the
    // host's first text, would otherwise find no channel and be dropped.
    store(*ctx.control, channel);
    auto opening = connect_control_channel(channel, ctx.callback);
    if (channel_state(channel) == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) opening->raise();
}

// webrtcbin's jitter buffer holds the first packet for its whole latency in case an earlier one is
// still on its way, which delays the first picture by as much; a short run of packets in order
// shows where the stream starts.
constexpr guint FASTSTART_PACKETS = 4;

void on_deep_element_added(GstBin*, GstBin*, GstElement* element, gpointer) {
    if (factory_name(element) != "rtpjitterbuffer") return;
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), "faststart-min-packets")) return;
    g_object_set(element, "faststart-min-packets", FASTSTART_PACKETS, nullptr);
}

void on_pad_added(GstElement* webrtcbin, GstPad* pad, gpointer data) {
    on_webrtc_pad_added(webrtcbin, pad, closure_data<std::shared_ptr<DecodeContext>>(data));
}

}  // namespace

Result<ViewerPeer> build_viewer_peer(const std::vector<protocol::IceServer>& ice_servers, PeerCallback callback,
                                     ViewerSharedRef viewer, WakeCallback wake) {
    ViewerPeer peer;  // on an early return its destructor tears down what exists so far
    if (auto started = start_peer(peer, callback, ice_servers); !started) return started.error();
    GstElement* webrtc = peer.webrtcbin.get();
    g_object_set(webrtc, "latency", VIEWER_LATENCY_MS, nullptr);
    if (auto added = add_to_bin(peer.pipeline.get(), webrtc); !added) return added.error();

    watch_peer_connection(peer.pipeline.get(), webrtc, callback);
    g_signal_connect(peer.pipeline.get(), "deep-element-added", G_CALLBACK(on_deep_element_added), nullptr);

    peer.control = std::make_shared<ChannelSlot>();
    peer.files = std::make_shared<ChannelSlot>();
    connect_owned(webrtc, "on-data-channel", G_CALLBACK(on_data_channel),
                  std::make_unique<ChannelContext>(ChannelContext{viewer, wake, peer.control, peer.files, callback}));
    auto decode =
        std::make_shared<DecodeContext>(DecodeContext{peer.pipeline.get(), viewer, wake, callback, peer.gate});
    connect_owned(webrtc, "pad-added", G_CALLBACK(on_pad_added),
                  std::make_unique<std::shared_ptr<DecodeContext>>(std::move(decode)));

    if (auto playing = change_state(peer.pipeline.get(), GST_STATE_PLAYING); !playing) return playing.error();

    peer.shared = std::move(viewer);
    peer.wake = std::move(wake);
    return peer;
}

}  // namespace nelvora
