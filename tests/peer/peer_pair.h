#pragma once
// A host peer and a viewer peer in one process, with the test thread relaying descriptions and
// candidates between them as the engines and the signalling server would.

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/gst_ptr.h"
#include "peer/peer.h"

namespace nelvora::test {

// H.264 RTP packets from videotestsrc, pushed into the host's appsrc the way the capture does.
class RtpFeeder {
public:
    RtpFeeder() = default;
    RtpFeeder(const RtpFeeder&) = delete;
    RtpFeeder& operator=(const RtpFeeder&) = delete;
    ~RtpFeeder() { stop(); }

    bool start(GstElement* appsrc);
    void stop();

private:
    GstPtr<GstElement> pipeline_;
    GstPtr<GstElement> appsrc_;
};

class PeerPair {
public:
    enum class Side { Host, Viewer };

    // tamper_offer: the viewer receives the offer with a different DTLS fingerprint.
    explicit PeerPair(bool tamper_offer = false);
    PeerPair(const PeerPair&) = delete;
    PeerPair& operator=(const PeerPair&) = delete;
    ~PeerPair();

    bool built() const { return host.has_value() && viewer.has_value(); }

    // Relays events until done() holds; false on time-out.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    template <class T>
    std::size_t count(Side side) const {
        std::size_t n = 0;
        for (const PeerEvent& e : events(side)) n += std::holds_alternative<T>(e) ? 1 : 0;
        return n;
    }
    std::vector<std::string> control_texts(Side side) const;
    bool ended(Side side) const;  // Closed or Failed seen
    std::size_t event_count(Side side) const { return events(side).size(); }

    // Sends an upstream force-key-unit event from the viewer's video pad, as its decoder would.
    bool request_key_frame_from_viewer();

    // Relays what is pending, then closes the host peer or the viewer peer.
    void close_host(Closing how = Closing::Now);
    void close_viewer(Closing how = Closing::Now);

    std::optional<HostPeer> host;
    std::optional<ViewerPeer> viewer;
    std::string build_error;

    std::string offer_sent;       // as the host made it
    std::string offer_delivered;  // as the viewer got it
    std::string answer_sent;
    std::atomic<int> keyframe_requests{0};
    std::atomic<int> video_buffers{0};

private:
    const std::vector<PeerEvent>& events(Side side) const {
        return side == Side::Host ? host_events_ : viewer_events_;
    }
    PeerCallback callback_for(Side side);
    void relay_pending();
    void relay(Side from, PeerEvent event);
    static void on_video_pad(GstElement* webrtcbin, GstPad* pad, gpointer self);

    bool tamper_offer_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<std::pair<Side, PeerEvent>> inbox_;
    std::vector<PeerEvent> host_events_;
    std::vector<PeerEvent> viewer_events_;
    std::mutex pad_lock_;
    GstPtr<GstPad> video_pad_;
    RtpFeeder feeder_;
};

// The offer with every copy of its SHA-256 fingerprint replaced by another valid-looking one.
std::string tamper_fingerprint(const std::string& sdp);

}  // namespace nelvora::test
