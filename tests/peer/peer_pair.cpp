#include "peer_pair.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "peer/gst_element.h"
#include "peer/peer_teardown.h"
#include "protocol/rtp_caps.h"

namespace nelvora::test {

namespace {

// The capture's rule: the packet's own times go, the appsrc stamps it in the peer's clock.
GstFlowReturn push_to_appsrc(GstAppSink* sink, gpointer appsrc) {
    GstMiniPtr<GstSample> sample(gst_app_sink_pull_sample(sink));
    if (!sample) return GST_FLOW_EOS;
    GstBuffer* copy = gst_buffer_copy(gst_sample_get_buffer(sample.get()));
    GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    gst_app_src_push_buffer(GST_APP_SRC(appsrc), copy);
    return GST_FLOW_OK;
}

GstPadProbeReturn count_buffer(GstPad*, GstPadProbeInfo*, gpointer counter) {
    ++*static_cast<std::atomic<int>*>(counter);
    return GST_PAD_PROBE_OK;
}

}  // namespace

bool RtpFeeder::start(GstElement* appsrc) {
    char description[512];
    std::snprintf(description, sizeof description,
                  "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=30/1 ! "
                  "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 ! "
                  "video/x-h264,profile=constrained-baseline ! rtph264pay pt=96 config-interval=-1 ssrc=%u ! "
                  "appsink name=rtp sync=false",
                  RTP_SSRC);
    GError* raw_error = nullptr;
    pipeline_ = own_floating(gst_parse_launch(description, &raw_error));
    GErrorPtr error(raw_error);
    if (!pipeline_ || error) return false;
    appsrc_ = retain(appsrc);
    GstPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "rtp"));
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = push_to_appsrc;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, appsrc_.get(), nullptr);
    return gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void RtpFeeder::stop() {
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    pipeline_.reset();
    appsrc_.reset();
}

PeerPair::PeerPair(bool tamper_offer) : tamper_offer_(tamper_offer) {
    auto built_host = build_host_peer({}, callback_for(Side::Host), [this] { ++keyframe_requests; });
    if (!built_host) {
        build_error = built_host.error().display();
        return;
    }
    host.emplace(std::move(*built_host));
    auto built_viewer =
        build_viewer_peer({}, callback_for(Side::Viewer), std::make_shared<ViewerShared>(), [] {});
    if (!built_viewer) {
        build_error = built_viewer.error().display();
        return;
    }
    viewer.emplace(std::move(*built_viewer));
    g_signal_connect(viewer->webrtcbin.get(), "pad-added", G_CALLBACK(on_video_pad), this);
    if (!feeder_.start(host->appsrc.get())) build_error = "the RTP test source did not start";
}

PeerPair::~PeerPair() {
    feeder_.stop();
    host.reset();
    viewer.reset();
    // The pipelines go down on the teardown worker; the video probe counts into this pair.
    wait_for_peer_teardowns(std::chrono::seconds(30));
    video_pad_.reset();
}

PeerCallback PeerPair::callback_for(Side side) {
    return [this, side](PeerEvent event) {
        std::lock_guard lock(lock_);
        inbox_.emplace_back(side, std::move(event));
        arrived_.notify_all();
    };
}

bool PeerPair::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        {
            // Counters change without events, so look again at least every 20 ms.
            std::unique_lock lock(lock_);
            arrived_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(20)),
                                [this] { return !inbox_.empty(); });
        }
        relay_pending();
    }
    return true;
}

void PeerPair::relay_pending() {
    std::deque<std::pair<Side, PeerEvent>> batch;
    {
        std::lock_guard lock(lock_);
        batch.swap(inbox_);
    }
    for (auto& [side, event] : batch) relay(side, std::move(event));
}

void PeerPair::relay(Side from, PeerEvent event) {
    (from == Side::Host ? host_events_ : viewer_events_).push_back(event);
    Peer* to = from == Side::Host ? (viewer ? static_cast<Peer*>(&*viewer) : nullptr)
                                  : (host ? static_cast<Peer*>(&*host) : nullptr);
    if (!to) return;
    if (auto* sdp = std::get_if<peer_event::LocalSdp>(&event)) {
        std::string text = sdp->sdp;
        if (from == Side::Host) {
            offer_sent = text;
            if (tamper_offer_) text = tamper_fingerprint(text);
            offer_delivered = text;
        } else {
            answer_sent = text;
        }
        Side other = from == Side::Host ? Side::Viewer : Side::Host;
        Status applied = set_remote_description(*to, sdp->kind, text, callback_for(other));
        if (!applied) ADD_FAILURE() << "remote description refused: " << applied.error().display();
    } else if (auto* ice = std::get_if<peer_event::LocalIce>(&event)) {
        add_ice_candidate(*to, ice->mline, ice->candidate);
    }
}

std::vector<std::string> PeerPair::control_texts(Side side) const {
    std::vector<std::string> texts;
    for (const PeerEvent& e : events(side)) {
        if (auto* text = std::get_if<peer_event::ControlText>(&e)) texts.push_back(text->text);
    }
    return texts;
}

bool PeerPair::ended(Side side) const {
    return count<peer_event::Closed>(side) + count<peer_event::Failed>(side) > 0;
}

void PeerPair::on_video_pad(GstElement*, GstPad* pad, gpointer data) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    auto* self = static_cast<PeerPair*>(data);
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, count_buffer, &self->video_buffers, nullptr);
    std::lock_guard lock(self->pad_lock_);
    self->video_pad_ = retain(pad);
}

bool PeerPair::request_key_frame_from_viewer() {
    GstPtr<GstPad> pad;
    {
        std::lock_guard lock(pad_lock_);
        pad = retain(video_pad_.get());
    }
    if (!pad) return false;
    return gst_pad_send_event(pad.get(), gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

void PeerPair::close_host(Closing how) {
    feeder_.stop();
    relay_pending();
    close_peer(std::move(*host), how);
    host.reset();
}

void PeerPair::close_viewer(Closing how) {
    relay_pending();
    close_peer(std::move(*viewer), how);
    viewer.reset();
}

std::string tamper_fingerprint(const std::string& sdp) {
    const std::string attribute = "a=fingerprint:sha-256 ";
    std::string out = sdp;
    for (std::size_t at = out.find(attribute); at != std::string::npos; at = out.find(attribute, at + 1)) {
        std::size_t value = at + attribute.size();
        if (value + 2 > out.size()) break;
        out.replace(value, 2, out.compare(value, 2, "00") == 0 ? "11" : "00");
    }
    return out;
}

}  // namespace nelvora::test
