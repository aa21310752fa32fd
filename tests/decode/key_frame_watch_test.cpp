#include "peer/key_frame_watch.h"

#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace nelvora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr guint8 SLICE = 1;
constexpr guint8 IDR = 5;

GstFlowReturn swallow(GstPad*, GstObject*, GstBuffer* buffer) {
    gst_buffer_unref(buffer);
    return GST_FLOW_OK;
}

GstPadProbeReturn count_requests(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event && gst_video_event_is_force_key_unit(event)) ++*static_cast<std::atomic<int>*>(data);
    return GST_PAD_PROBE_OK;
}

// A source pad standing in for webrtcbin's video pad: RTP packets go out through it, and the
// key-frame requests the watch sends up through it are counted.
class KeyFrameWatch : public testing::Test {
protected:
    void SetUp() override {
        src_ = gst_pad_new("src", GST_PAD_SRC);
        sink_ = gst_pad_new("sink", GST_PAD_SINK);
        gst_pad_set_chain_function(sink_, swallow);
        ASSERT_EQ(gst_pad_link(src_, sink_), GST_PAD_LINK_OK);
        gst_pad_set_active(sink_, TRUE);
        gst_pad_set_active(src_, TRUE);
        gst_pad_push_event(src_, gst_event_new_stream_start("rtp"));
        gst_pad_push_event(src_, gst_event_new_caps(gst_caps_from_string("application/x-rtp")));
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_pad_push_event(src_, gst_event_new_segment(&segment));
        gst_pad_add_probe(src_, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, count_requests, &requests_, nullptr);
        watch_key_frames(src_);
    }
    void TearDown() override {
        gst_pad_set_active(src_, FALSE);
        gst_pad_set_active(sink_, FALSE);
        gst_object_unref(src_);
        gst_object_unref(sink_);
    }

    void send(guint16 seq, bool marker, const std::vector<guint8>& payload) {
        GstBuffer* buffer = gst_rtp_buffer_new_allocate(guint(payload.size()), 0, 0);
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        ASSERT_TRUE(gst_rtp_buffer_map(buffer, GST_MAP_WRITE, &rtp));
        gst_rtp_buffer_set_seq(&rtp, seq);
        gst_rtp_buffer_set_marker(&rtp, marker);
        gst_rtp_buffer_set_payload_type(&rtp, 96);
        std::copy(payload.begin(), payload.end(), static_cast<guint8*>(gst_rtp_buffer_get_payload(&rtp)));
        gst_rtp_buffer_unmap(&rtp);
        EXPECT_EQ(gst_pad_push(src_, buffer), GST_FLOW_OK);
    }
    // One whole frame in one packet.
    void frame(guint16 seq, guint8 nal_type) { send(seq, true, {guint8(0x60 | nal_type), 0x88, 0x84}); }

    bool requests_reach(int n, std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        while (requests_ < n && Clock::now() < until) std::this_thread::sleep_for(10ms);
        return requests_ >= n;
    }
    // Waits `span` and gives the requests counted meanwhile.
    int requests_during(std::chrono::milliseconds span) {
        const int before = requests_;
        std::this_thread::sleep_for(span);
        return requests_ - before;
    }

    GstPad* src_ = nullptr;
    GstPad* sink_ = nullptr;
    std::atomic<int> requests_{0};
};

const auto QUIET = 3 * KEY_REQUEST_EVERY;

TEST_F(KeyFrameWatch, AWholeStreamAndTheSilenceAfterItAskNothing) {
    frame(65534, IDR);
    frame(65535, SLICE);
    frame(0, SLICE);  // the sequence number wraps
    frame(0, SLICE);  // a duplicate
    frame(65535, SLICE);  // a late one
    frame(1, SLICE);
    EXPECT_EQ(requests_during(QUIET), 0);
}

TEST_F(KeyFrameWatch, WithoutAKeyFrameItAsksAtOnceThenAtItsRateUntilOneComes) {
    frame(10, SLICE);
    EXPECT_EQ(requests_, 1) << "the first delta frame asks at once";
    const auto start = Clock::now();
    ASSERT_TRUE(requests_reach(4, 10 * KEY_REQUEST_EVERY));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 3 * KEY_REQUEST_EVERY - 50ms) << "asked faster than its rate";
    frame(11, SLICE);  // packets in between ask no faster
    EXPECT_LE(requests_.load(), 5);

    // A key frame in fragments: its first one ends the asking.
    send(12, false, {0x7c, guint8(0x80 | IDR), 0x88});
    send(13, true, {0x7c, guint8(0x40 | IDR), 0x88});
    EXPECT_EQ(requests_during(QUIET), 0);
}

TEST_F(KeyFrameWatch, AGapAsksUntilTheNextKeyFrameInAnAggregate) {
    frame(1, IDR);
    frame(3, SLICE);  // 2 is lost
    EXPECT_EQ(requests_, 1);
    ASSERT_TRUE(requests_reach(2, 5 * KEY_REQUEST_EVERY));
    // Parameter sets and the IDR slice in one aggregate packet.
    send(4, true, {24, 0, 2, 0x67, 0x42, 0, 2, 0x68, 0xce, 0, 2, guint8(0x60 | IDR), 0x88});
    EXPECT_EQ(requests_during(QUIET), 0);
}

// A full link loses packets all the time: the waits between requests double instead of asking
// for a key frame, which fills it further, at the first rate.
TEST_F(KeyFrameWatch, LossesThatGoOnAskLessAndLessOften) {
    const auto span = KEY_REQUEST_EVERY * 7;  // 0.4 + 0.8 + 1.6 s of waits, and more
    const auto until = Clock::now() + span;
    guint16 seq = 1;
    while (Clock::now() < until) {
        frame(seq, SLICE);
        seq += 2;  // every other packet lost
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(requests_.load(), 3);
    EXPECT_LE(requests_.load(), 4) << "the first rate would have asked 7 times";
}

TEST_F(KeyFrameWatch, AFrameWhoseLastPacketNeverComesAsks) {
    frame(1, IDR);
    send(2, false, {0x7c, guint8(0x80 | SLICE), 0x9a});  // its end is lost, then nothing
    EXPECT_EQ(requests_, 0);
    EXPECT_TRUE(requests_reach(1, FRAME_TAIL_WAIT + 2 * KEY_REQUEST_EVERY + 1s));
}

}  // namespace
}  // namespace nelvora
