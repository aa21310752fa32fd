// The built-in screen source on a private Xvfb: frames when the screen or the pointer changes,
// none while it is still, a key frame whenever one is asked for.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "capture/start_capture.h"
#include "capture_test_support.h"
#include "platform/linux/xtest_display.h"
#include "platform/xvfb_server.h"
#include "rtp_units.h"
#include "screen_painter.h"

namespace nelvora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whether the packets stop for `quiet` within `limit`.
bool goes_quiet(testing::Receiver& receiver, std::chrono::milliseconds quiet, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (!receiver.pull(int(quiet.count()))) return true;
    }
    return false;
}

struct ScreenSource : ::testing::Test {
    testing::XvfbServer xvfb;
    std::optional<testing::DisplayScope> scope;
    std::optional<Result<ScreenCapture>> capture;
    std::optional<testing::Receiver> receiver;

    void SetUp() override {
        testing::init_gst();
        ASSERT_FALSE(xvfb.display().empty()) << xvfb.error();
        scope.emplace(xvfb.display());
    }
    void TearDown() override {
        if (capture && capture->ok()) (*capture)->close();  // before the X server goes
    }

    // Starts the capture at `fps` with one subscriber.
    void start(std::uint32_t fps) {
        capture.emplace(start_capture(false, {std::nullopt, 1000, fps}, nullptr));
        ASSERT_TRUE(capture->ok()) << capture->error().display();
        receiver.emplace();
        ASSERT_TRUE(receiver->primed());
        (*capture)->add_subscriber(receiver->appsrc());
    }
    ScreenCapture& running() { return **capture; }
};

TEST_F(ScreenSource, CapturesAnXServer) {
    ASSERT_NO_FATAL_FAILURE(start(30));
    auto source = adopt(gst_bin_get_by_name(GST_BIN(running().pipeline()), SCREEN_SOURCE_NAME));
    EXPECT_TRUE(source && testing::find_by_factory(running().pipeline(), "appsrc"));
    auto sample = receiver->pull(3000);
    ASSERT_TRUE(sample) << "no packet from the screen source";
    EXPECT_EQ(GST_BUFFER_PTS(gst_sample_get_buffer(sample.get())), GST_CLOCK_TIME_NONE);
}

TEST_F(ScreenSource, AStillScreenSendsNothingAndAPointerMoveSendsAFrame) {
    ASSERT_NO_FATAL_FAILURE(start(30));
    ASSERT_TRUE(receiver->pull(3000)) << "the start sends frames";
    ASSERT_TRUE(goes_quiet(*receiver, 600ms, 10s)) << "the start's full-rate run never ends";
    EXPECT_FALSE(receiver->pull(1500)) << "a still screen sends nothing";

    auto input = x11::XTestDisplay::open();
    ASSERT_TRUE(input.ok()) << input.error().display();
    input->move_pointer(400, 300);
    input->flush();
    EXPECT_TRUE(receiver->pull(5000)) << "a pointer move alone is a change";
}

TEST_F(ScreenSource, AKeyFrameAskedForOnAStillScreenArrives) {
    ASSERT_NO_FATAL_FAILURE(start(30));
    ASSERT_TRUE(receiver->pull(3000));
    ASSERT_TRUE(goes_quiet(*receiver, 600ms, 10s));

    running().request_key_frame(true);
    testing::UnitReader reader(*receiver);
    testing::expect_valid_key_frame(reader.up_to_key_frame(5000), "on a still screen");
}

TEST_F(ScreenSource, RepeatsEndOnceTheEncoderHasNothingToAdd) {
    ASSERT_NO_FATAL_FAILURE(start(30));
    testing::ScreenPainter painter(xvfb.display());
    ASSERT_TRUE(painter.ok());
    ASSERT_TRUE(receiver->pull(3000));
    ASSERT_TRUE(goes_quiet(*receiver, 600ms, 10s));

    // A flat colour is as sharp as it gets at once: the first repeat or so comes out empty and
    // ends the refinement, long before its limit of a few seconds' frames.
    painter.flip();
    int frames = 0;
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        auto sample = receiver->pull(600);
        if (!sample) break;
        auto packet = testing::read_rtp(sample.get());
        if (packet && packet->marker) ++frames;
    }
    EXPECT_GE(frames, 1) << "the change left";
    EXPECT_LE(frames, 4) << "the repeats went on after the encoder settled";
}

// The pipeline clock when the first packet after `armed` reaches the appsink.
struct FirstArrival {
    GstClock* clock = nullptr;
    std::atomic<bool> armed{false};
    std::atomic<GstClockTime> at{GST_CLOCK_TIME_NONE};

    static GstPadProbeReturn on_data(GstPad*, GstPadProbeInfo*, gpointer data) {
        auto* self = static_cast<FirstArrival*>(data);
        if (self->armed && self->at == GST_CLOCK_TIME_NONE) self->at = gst_clock_get_time(self->clock);
        return GST_PAD_PROBE_OK;
    }
};

TEST_F(ScreenSource, AChangeLeavesWhenItHappensNotAtTheNextTick) {
    // One frame a second at most: a source that ticked would take half a second on average.
    ASSERT_NO_FATAL_FAILURE(start(1));
    testing::ScreenPainter painter(xvfb.display());
    ASSERT_TRUE(painter.ok());
    ASSERT_TRUE(receiver->pull(3000));
    ASSERT_TRUE(goes_quiet(*receiver, 1200ms, 15s));

    auto clock = adopt(gst_pipeline_get_clock(GST_PIPELINE(running().pipeline())));
    FirstArrival arrival;
    arrival.clock = clock.get();
    auto out = adopt(gst_bin_get_by_name(GST_BIN(running().pipeline()), "out"));
    auto pad = adopt(gst_element_get_static_pad(out.get(), "sink"));
    const gulong probe = gst_pad_add_probe(
        pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), FirstArrival::on_data,
        &arrival, nullptr);

    arrival.armed = true;
    painter.flip();
    const GstClockTime changed = gst_clock_get_time(clock.get());
    ASSERT_TRUE(receiver->pull(3000)) << "the change never left";
    gst_pad_remove_probe(pad.get(), probe);
    ASSERT_NE(arrival.at.load(), GST_CLOCK_TIME_NONE);
    // Encoded and packed a few milliseconds after the change (or even before the test read its
    // clock); a ticking source would send it up to a second later.
    const auto after_change = GstClockTimeDiff(arrival.at.load()) - GstClockTimeDiff(changed);
    EXPECT_LT(after_change, GstClockTimeDiff(250 * GST_MSECOND)) << after_change / GST_MSECOND << " ms after the change";
}

}  // namespace
}  // namespace nelvora
