/*
 * Tests on_webrtc_pad_added, which gives a new pad a decode branch. StreamingPipeline lets
 * rtpptdemux announce a real RTP pad during playback, so decoded frames can be checked in
 * ViewerShared. StillPipeline calls the handler directly on a fakesrc pad to check build failures,
 * sink pads and a destroyed pipeline. Reports gathers the context's event and wake callbacks from
 * any thread, and count_elements walks the bins to see which elements the handler left.
 */
#include "peer/decode_branch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "core/gst_ptr.h"

namespace nelvora {
namespace {

// Bound on run()'s wait for end of stream or error; on expiry run returns 0, so a stalled branch
// fails the test instead of hanging it.
constexpr GstClockTime END_TIMEOUT = 8 * GST_SECOND;

// What the branch reports, from whichever thread it runs on.
struct Reports {
    // Only failures needs the lock; the counters are atomic, so callbacks on streaming threads
    // update them without it.
    std::mutex lock;
    std::vector<std::string> failures;
    std::atomic<int> other_events{0};
    std::atomic<int> wakes{0};

    PeerCallback callback() {
        return [this](PeerEvent event) {
            // A Failed event keeps its reason; every other event only raises other_events.
            if (auto* failed = std::get_if<peer_event::Failed>(&event)) {
                std::lock_guard guard(lock);
                failures.push_back(failed->reason);
            } else {
                ++other_events;
            }
        };
    }
    WakeCallback wake() {
        return [this] { ++wakes; };
    }
    // Copies under the lock, so a test can read while streaming threads may still append.
    std::vector<std::string> failures_now() {
        std::lock_guard guard(lock);
        return failures;
    }
};

// The callbacks capture reports by pointer, so reports must outlive every context built here and
// every connection holding one.
std::shared_ptr<DecodeContext> context_for(GstElement* pipeline, ViewerSharedRef viewer, Reports& reports) {
    return std::make_shared<DecodeContext>(DecodeContext{pipeline, std::move(viewer), reports.wake(), reports.callback()});
}

// data is the heap shared_ptr made when the signal was connected, which keeps the context alive
// for as long as the connection exists.
void forward_pad_added(GstElement* element, GstPad* pad, gpointer data) {
    on_webrtc_pad_added(element, pad, *static_cast<std::shared_ptr<DecodeContext>*>(data));
}

// Runs when the pad-added connection goes away, freeing that heap shared_ptr.
void delete_context(gpointer data, GClosure*) {
    delete static_cast<std::shared_ptr<DecodeContext>*>(data);
}

// Elements of the named factory anywhere inside bin.
int count_elements(GstElement* bin, const std::string& factory) {
    int count = 0;
    // The recursive iterator yields elements at every depth of nested bins; each item holds a
    // reference, dropped by g_value_reset before the next step.
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElementFactory* f = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        if (f && factory == gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f))) ++count;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return count;
}

// Like the viewer's webrtcbin, rtpptdemux announces its RTP source pad from the streaming
// thread once the first packet arrives, while the pipeline plays.
class StreamingPipeline {
public:
    // If parsing fails pipeline_ stays null and tests stop at their check of get(). pad-added is
    // connected before any state change, so demux's first pad cannot be missed.
    StreamingPipeline(const std::string& source, ViewerSharedRef viewer, Reports& reports) {
        GError* error = nullptr;
        pipeline_.reset(gst_parse_launch((source + " ! rtpptdemux name=demux").c_str(), &error));
        GErrorPtr owned(error);
        if (!pipeline_) return;
        // Sinks the floating reference so pipeline_ owns the pipeline.
        gst_object_ref_sink(pipeline_.get());
        GstPtr<GstElement> demux(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "demux"));
        g_signal_connect_data(demux.get(), "pad-added", G_CALLBACK(forward_pad_added),
                              new std::shared_ptr<DecodeContext>(context_for(pipeline_.get(), std::move(viewer), reports)),
                              delete_context,
                              GConnectFlags(0));
    }
    // Going to NULL first stops the streaming threads before pipeline_ lets go of the elements and
    // the handler's context.
    ~StreamingPipeline() {
        if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    }

    GstElement* get() const { return pipeline_.get(); }

    // Plays until the end of the stream or an error; the message type, or 0 on a time-out.
    GstMessageType run() {
        gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
        GstPtr<GstBus> bus(gst_element_get_bus(pipeline_.get()));
        // Messages other than EOS and ERROR are discarded while waiting.
        GstMiniPtr<GstMessage> message(gst_bus_timed_pop_filtered(
            bus.get(), END_TIMEOUT, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        return message ? GST_MESSAGE_TYPE(message.get()) : GstMessageType(0);
    }

private:
    GstPtr<GstElement> pipeline_;
};

class DecodeStream : public ::testing::Test {
protected:
    ViewerSharedRef viewer = std::make_shared<ViewerShared>();
    Reports reports;
};

TEST_F(DecodeStream, H264FramesArriveInViewerShared) {
    constexpr int FRAMES = 30;
    // Thirty solid red 320×240 frames, H.264-encoded with low-latency settings and packed into RTP
    // for rtpptdemux.
    StreamingPipeline pipeline("videotestsrc num-buffers=" + std::to_string(FRAMES) +
                                   " pattern=solid-color foreground-color=0xffff0000"
                                   " ! video/x-raw,width=320,height=240,framerate=30/1"
                                   " ! x264enc tune=zerolatency speed-preset=ultrafast ! rtph264pay",
                               viewer, reports);
    ASSERT_TRUE(pipeline.get());
    ASSERT_EQ(pipeline.run(), GST_MESSAGE_EOS);

    EXPECT_TRUE(reports.failures_now().empty());
    EXPECT_EQ(viewer->frames_received.load(), static_cast<std::uint64_t>(FRAMES));
    // One wake per stored frame: thirty frames, thirty wakes.
    EXPECT_EQ(reports.wakes.load(), FRAMES);
    EXPECT_EQ(viewer->read_frame_size(), (std::pair<std::uint64_t, std::uint64_t>{320, 240}));
    EXPECT_EQ(count_elements(pipeline.get(), "appsink"), 1);

    auto frame = viewer->frame.take();
    ASSERT_TRUE(frame);
    // Rows may be padded, so the stride is only bounded below by 320 × 4 bytes.
    ASSERT_GE(frame->stride, 320u * 4);
    // The centre pixel: row 120 of 240, byte offset 160 × 4 within that row.
    const std::uint8_t* centre = frame->row(120) + 160 * 4;
    EXPECT_GT(centre[0], 200);  // red survives the YUV round trip in the first byte
    EXPECT_LT(centre[1], 60);
    EXPECT_LT(centre[2], 60);
    EXPECT_EQ(centre[3], 255);
    EXPECT_FALSE(viewer->frame.take());  // thirty frames, one slot
}

TEST_F(DecodeStream, AudioPadIsLeftUnlinkedAndSilent) {
    StreamingPipeline pipeline("audiotestsrc num-buffers=20 ! opusenc ! rtpopuspay", viewer, reports);
    ASSERT_TRUE(pipeline.get());
    EXPECT_NE(pipeline.run(), GstMessageType(0));  // unlinked audio may end in EOS or not-linked

    // The audio pad still gets a decodebin, but no appsink follows, and no event, frame or wake
    // reaches the viewer.
    EXPECT_EQ(count_elements(pipeline.get(), "decodebin"), 1);
    EXPECT_EQ(count_elements(pipeline.get(), "appsink"), 0);
    EXPECT_TRUE(reports.failures_now().empty());
    EXPECT_EQ(reports.other_events.load(), 0);
    EXPECT_EQ(viewer->frames_received.load(), 0u);
    EXPECT_EQ(reports.wakes.load(), 0);
}

// A pipeline with one source pad, standing in for webrtcbin's, outside any stream.
struct StillPipeline {
    // Both are sunk so the struct holds its own references; gst_bin_add then gives the pipeline a
    // reference to source as well.
    GstPtr<GstElement> pipeline{GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr)))};
    GstPtr<GstElement> source{GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("fakesrc", nullptr)))};
    GstPtr<GstPad> pad;

    StillPipeline() {
        gst_bin_add(GST_BIN(pipeline.get()), source.get());
        pad.reset(gst_element_get_static_pad(source.get(), "src"));
    }
    ~StillPipeline() { gst_element_set_state(pipeline.get(), GST_STATE_NULL); }
};

struct FailureCase {
    const char* name;
    std::function<std::function<void()>(StillPipeline&)> prepare;  // gives the undo step
    std::string expected;
};

TEST(DecodeBranch, BuildFailuresAreReportedAndLeaveNothingBehind) {
    const FailureCase cases[] = {
        {"pad already linked",
         [](StillPipeline& still) {
             // Linking the source pad beforehand makes the handler's own link to decodebin fail.
             GstElement* sink = gst_element_factory_make("fakesink", nullptr);
             gst_bin_add(GST_BIN(still.pipeline.get()), sink);
             gst_element_link(still.source.get(), sink);
             return std::function<void()>([] {});
         },
         "video decoder: cannot link the video pad to decodebin (was linked)"},
        {"decodebin not installed",
         [](StillPipeline&) {
             GstRegistry* registry = gst_registry_get();
             GstPluginFeature* feature = gst_registry_lookup_feature(registry, "decodebin");
             // The lookup reference keeps feature alive after removal; the undo adds it back and
             // then drops that reference.
             gst_registry_remove_feature(registry, feature);
             return std::function<void()>([registry, feature] {
                 gst_registry_add_feature(registry, feature);
                 gst_object_unref(feature);
             });
         },
         "video decoder: no GStreamer element \"decodebin\" is installed"},
    };
    // Each case gets a fresh pipeline and reports; undo runs straight after the handler, so a
    // registry change cannot reach the next case or later tests.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        StillPipeline still;
        Reports reports;
        auto undo = c.prepare(still);
        on_webrtc_pad_added(still.source.get(), still.pad.get(),
                            context_for(still.pipeline.get(), std::make_shared<ViewerShared>(), reports));
        undo();
        EXPECT_EQ(reports.failures_now(), std::vector<std::string>{c.expected});
        // A failed build leaves no decodebin in the pipeline.
        EXPECT_EQ(count_elements(still.pipeline.get(), "decodebin"), 0);
    }
}

TEST(DecodeBranch, SourcePadGetsDecodebin) {
    StillPipeline still;
    Reports reports;
    on_webrtc_pad_added(still.source.get(), still.pad.get(),
                        context_for(still.pipeline.get(), std::make_shared<ViewerShared>(), reports));
    EXPECT_TRUE(reports.failures_now().empty());
    EXPECT_EQ(count_elements(still.pipeline.get(), "decodebin"), 1);
    EXPECT_TRUE(gst_pad_is_linked(still.pad.get()));
}

TEST(DecodeBranch, SinkPadIsIgnored) {
    StillPipeline still;
    Reports reports;
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    gst_bin_add(GST_BIN(still.pipeline.get()), sink);
    GstPtr<GstPad> sink_pad(gst_element_get_static_pad(sink, "sink"));
    // The handler acts only on source pads: a sink pad gets no decodebin, no link and no report.
    on_webrtc_pad_added(sink, sink_pad.get(),
                        context_for(still.pipeline.get(), std::make_shared<ViewerShared>(), reports));
    EXPECT_TRUE(reports.failures_now().empty());
    EXPECT_EQ(count_elements(still.pipeline.get(), "decodebin"), 0);
    EXPECT_FALSE(gst_pad_is_linked(sink_pad.get()));
}

TEST(DecodeBranch, NothingHappensOnceThePipelineIsGone) {
    Reports reports;
    GstPtr<GstElement> source(GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("fakesrc", nullptr))));
    GstPtr<GstPad> pad(gst_element_get_static_pad(source.get(), "src"));
    std::shared_ptr<DecodeContext> ctx;
    {
        // The pipeline is destroyed at the end of this scope, before the handler runs with a
        // context made from it; no failure is reported and the pad stays unlinked.
        GstPtr<GstElement> pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
        ctx = context_for(pipeline.get(), std::make_shared<ViewerShared>(), reports);
    }
    on_webrtc_pad_added(source.get(), pad.get(), ctx);
    EXPECT_TRUE(reports.failures_now().empty());
    EXPECT_FALSE(gst_pad_is_linked(pad.get()));
}

}  // namespace
}  // namespace nelvora
