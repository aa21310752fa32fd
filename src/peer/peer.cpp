#include "peer/peer.h"

#include <chrono>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/gst_ptr.h"
#include "files/file_sender.h"
#include "peer/gst_element.h"
#include "peer/control_channel.h"

namespace nelvora {

namespace {

// How long a close waits for the far side to acknowledge the channels' closing.
constexpr auto CHANNEL_CLOSE_GRACE = std::chrono::milliseconds(500);
constexpr auto CHANNEL_CLOSE_POLL = std::chrono::milliseconds(5);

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

void close_if_open(GstWebRTCDataChannel* channel) {
    if (channel && channel_state(channel) == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) gst_webrtc_data_channel_close(channel);
}

// A pipeline stopped at once takes everything still queued with it: the far side would learn
// of the end only when its connection times out, if ever, and a last Bye would be lost.
// Closing the open channels first flushes them and shows the far side "on-close" at once.
void close_open_channels(Peer& peer) {
    GObjectPtr<GstWebRTCDataChannel> channels[] = {live_channel(peer.control), live_channel(peer.files)};
    for (auto& channel : channels) close_if_open(channel.get());
    auto deadline = std::chrono::steady_clock::now() + CHANNEL_CLOSE_GRACE;
    for (auto& channel : channels) {
        while (channel && channel_state(channel.get()) != GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(CHANNEL_CLOSE_POLL);
        }
    }
}

GstPadProbeReturn drop_data(GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }

gboolean send_flush_start(GstElement*, GstPad* pad, gpointer) {
    gst_pad_send_event(pad, gst_event_new_flush_start());
    return TRUE;
}

// Before the pipeline goes down, SCTP traffic stops both ways.
// In: GStreamer's SCTP decoder aborts the process when bytes for a stream it has just reset
// arrive after its association left the connected state, as they do while the pipeline goes
// down and the far side still sends. From here on it receives nothing; a buffer it is handling
// now is finished first (its stream lock).
// Out: the SCTP encoder retries bytes its association does not take until that association
// gives up, minutes after a far side vanished, and the state change waits for it. A flush on
// each of its inputs ends the retrying.
void stop_sctp_traffic(GstElement* pipeline) {
    std::vector<GstPtr<GstPad>> inputs;
    std::vector<GstElement*> encoders;
    const auto elements = elements_within(pipeline);
    for (const auto& element : elements) {
        const std::string_view factory = factory_name(element.get());
        if (factory == "sctpdec") {
            if (GstPad* sink = gst_element_get_static_pad(element.get(), "sink")) inputs.emplace_back(sink);
        } else if (factory == "sctpenc") {
            encoders.push_back(element.get());
        }
    }
    for (const auto& pad : inputs) {
        gst_pad_add_probe(pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          drop_data, nullptr, nullptr);
        GST_PAD_STREAM_LOCK(pad.get());
        GST_PAD_STREAM_UNLOCK(pad.get());
    }
    for (GstElement* encoder : encoders) gst_element_foreach_sink_pad(encoder, send_flush_start, nullptr);
}

void tear_down(Peer& peer) {
    if (peer.gate) peer.gate->close();
    close_open_channels(peer);
    if (peer.pipeline) {
        stop_sctp_traffic(peer.pipeline.get());
        GstPtr<GstBus> bus(gst_element_get_bus(peer.pipeline.get()));
        if (bus) gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
        gst_element_set_state(peer.pipeline.get(), GST_STATE_NULL);
    }
    peer.pipeline.reset();
    peer.webrtcbin.reset();
    peer.control.reset();
    peer.files.reset();
    peer.authenticated.reset();
    peer.viewer.reset();
    peer.appsrc.reset();
    peer.gate.reset();
}

}  // namespace

Peer& Peer::operator=(Peer&& other) noexcept {
    if (this != &other) {
        tear_down(*this);
        pipeline = std::move(other.pipeline);
        webrtcbin = std::move(other.webrtcbin);
        control = std::move(other.control);
        files = std::move(other.files);
        authenticated = std::move(other.authenticated);
        viewer = std::move(other.viewer);
        appsrc = std::move(other.appsrc);
        gate = std::move(other.gate);
    }
    return *this;
}

Peer::~Peer() { tear_down(*this); }

void close_peer(Peer peer) { tear_down(peer); }

void begin_closing_channels(const Peer& peer) {
    for (const ChannelSlotRef* slot : {&peer.control, &peer.files}) {
        GObjectPtr<GstWebRTCDataChannel> channel = live_channel(*slot);
        close_if_open(channel.get());
    }
}

Status Peer::send_files(std::vector<std::filesystem::path> paths) const {
    if (!viewer) return Error("only a viewer sends files");
    return start_file_sender(files, viewer->shared, viewer->wake, std::move(paths));
}

}  // namespace nelvora
