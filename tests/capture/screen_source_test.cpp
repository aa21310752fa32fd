// The built-in screen source on a private Xvfb: frames when the screen or the pointer changes,
// none while it is still, a key frame whenever one is asked for.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/changed_rows_meta.h"
#include "capture/start_capture.h"
#include "capture/x264_change_encoder.h"
#include "capture_test_support.h"
#include "platform/desktop.h"
#include "platform/linux/xtest_display.h"
#include "platform/xvfb_server.h"
#include "protocol/rtp_caps.h"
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
        capture.emplace(start_capture(false, {std::nullopt, 1000, fps}, nullptr, std::chrono::steady_clock::now,
                                      platform::x11_desktop()));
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

TEST_F(ScreenSource, AStillScreenSendsNothingAndAnyPointerMoveSendsAFrame) {
    testing::ScreenPainter painter(xvfb.display());
    ASSERT_TRUE(painter.ok());
    ASSERT_NO_FATAL_FAILURE(start(30));
    ASSERT_TRUE(receiver->pull(3000)) << "the start sends frames";
    ASSERT_TRUE(goes_quiet(*receiver, 600ms, 10s)) << "the start's full-rate run never ends";
    EXPECT_FALSE(receiver->pull(1500)) << "a still screen sends nothing";

    auto input = x11::XTestDisplay::open();
    ASSERT_TRUE(input.ok()) << input.error().display();
    input->move_pointer(400, 300);
    input->flush();
    EXPECT_TRUE(receiver->pull(5000)) << "a pointer move alone is a change";
    ASSERT_TRUE(goes_quiet(*receiver, 600ms, 10s));
    // No input event tells of a warp.
    painter.warp_pointer(700, 200, testing::ScreenPainter::Warp::answered);
    EXPECT_TRUE(receiver->pull(5000)) << "a warp of the pointer alone is a change";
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

// A controller's decoding, to BGRx: the newest picture it made.
class Viewer {
public:
    Viewer() {
        const std::string description = "appsrc name=in format=time caps=\"" + host_rtp_caps() +
                                        "\" ! rtph264depay ! h264parse ! avdec_h264 max-threads=1 ! videoconvert ! "
                                        "video/x-raw,format=BGRx ! appsink name=out sync=false emit-signals=true";
        GstElement* parsed = gst_parse_launch(description.c_str(), nullptr);
        if (parsed && g_object_is_floating(parsed)) gst_object_ref_sink(parsed);
        pipeline_ = adopt(parsed);
        appsrc_ = adopt(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "in"));
        auto sink = adopt(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "out"));
        g_signal_connect(sink.get(), "new-sample", G_CALLBACK(on_sample), this);
        gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    }
    ~Viewer() { gst_element_set_state(pipeline_.get(), GST_STATE_NULL); }
    GstElement* appsrc() const { return appsrc_.get(); }

    std::vector<std::uint8_t> newest(int& width, int& height) {
        std::lock_guard lock(mutex_);
        width = width_;
        height = height_;
        return newest_;
    }

private:
    static GstFlowReturn on_sample(GstElement* sink, gpointer data) {
        auto* self = static_cast<Viewer*>(data);
        GstMiniPtr<GstSample> sample(gst_app_sink_pull_sample(GST_APP_SINK(sink)));
        GstVideoInfo info;
        if (!sample || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get()))) return GST_FLOW_OK;
        GstVideoFrame frame;
        if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample.get()), GST_MAP_READ)) return GST_FLOW_OK;
        std::lock_guard lock(self->mutex_);
        self->width_ = GST_VIDEO_INFO_WIDTH(&info);
        self->height_ = GST_VIDEO_INFO_HEIGHT(&info);
        self->newest_.resize(std::size_t(self->width_) * self->height_ * 4);
        for (int y = 0; y < self->height_; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                              std::size_t(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
            std::copy_n(row, self->width_ * 4, self->newest_.data() + std::size_t(y) * self->width_ * 4);
        }
        gst_video_frame_unmap(&frame);
        return GST_FLOW_OK;
    }
    GstPtr<GstElement> pipeline_;
    GstPtr<GstElement> appsrc_;
    std::mutex mutex_;
    std::vector<std::uint8_t> newest_;
    int width_ = 0, height_ = 0;
};

// The largest mean difference, over the boxes, of a colour channel of `a` from `b`.
double worst_box(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width,
                 const std::vector<std::array<int, 4>>& boxes) {
    double worst = 0;
    for (const auto& [x, y, w, h] : boxes) {
        double sum = 0;
        for (int row = y; row < y + h; ++row) {
            for (int column = x * 4; column < (x + w) * 4; ++column) {
                const std::size_t at = std::size_t(row) * width * 4 + column;
                if (column % 4 != 3) sum += std::abs(int(a[at]) - int(b[at]));
            }
        }
        worst = std::max(worst, sum / (w * h * 3));
    }
    return worst;
}

TEST_F(ScreenSource, SmallChangesOneAfterAnotherAllReachTheViewer) {
    ASSERT_NO_FATAL_FAILURE(start(30));
    testing::ScreenPainter painter(xvfb.display());
    ASSERT_TRUE(painter.ok());
    Viewer viewer;
    running().add_subscriber(viewer.appsrc());
    auto input = x11::XTestDisplay::open();
    ASSERT_TRUE(input.ok()) << input.error().display();
    input->move_pointer(20, 20);
    input->flush();
    ASSERT_TRUE(receiver->pull(3000));
    ASSERT_TRUE(goes_quiet(*receiver, 600ms, 15s));
    // Each picture tells the encoder what changed, or the encoder redoes all of it.
    auto encoder = testing::find_by_factory(running().pipeline(), X264_CHANGE_ENCODER);
    ASSERT_TRUE(encoder);
    auto encoder_input = adopt(gst_element_get_static_pad(encoder.get(), "sink"));
    std::atomic<int> pictures{0}, told{0};
    struct Counts {
        std::atomic<int>& pictures;
        std::atomic<int>& told;
    } counts{pictures, told};
    const gulong probe = gst_pad_add_probe(
        encoder_input.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* counts = static_cast<Counts*>(data);
            ++counts->pictures;
            if (changed_rows(GST_PAD_PROBE_INFO_BUFFER(info))) ++counts->told;
            return GST_PAD_PROBE_OK;
        },
        &counts, nullptr);

    // Keystroke-sized boxes, each its own frame, across macroblock rows and at the bottom edge,
    // and the pointer moved away from where it was: every one is a change the encoder must see.
    int width = 0, height = 0;
    painter.read(width, height);
    ASSERT_GT(width, 0);
    const std::vector<std::array<int, 4>> boxes = {
        {100, 14, 8, 14}, {300, 30, 8, 4}, {500, 200, 8, 14}, {700, height - 14, 8, 14}, {10, 10, 30, 30}};
    // Grey, on even rows and columns: the picture's colour, shared by pixel pairs, stays exact.
    const std::uint32_t colours[] = {0xffffff, 0xc0c0c0, 0x808080, 0x404040};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& [x, y, w, h] = boxes[i];
        painter.fill(x, y, w, h, colours[i]);
        std::this_thread::sleep_for(150ms);
    }
    input->move_pointer(width - 40, height - 40);
    input->flush();
    ASSERT_TRUE(goes_quiet(*receiver, 600ms, 15s));
    gst_pad_remove_probe(encoder_input.get(), probe);
    EXPECT_GE(pictures.load(), 5);
    EXPECT_EQ(told.load(), pictures.load()) << "pictures reached the encoder without their changed rows";

    int seen_width = 0, seen_height = 0;
    const auto seen = viewer.newest(seen_width, seen_height);
    ASSERT_EQ(seen_width, width);
    ASSERT_EQ(seen_height, height);
    const auto screen = painter.read(width, height);
    EXPECT_LT(worst_box(seen, screen, width, boxes), 12.0) << "a change is missing from the viewer's picture";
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
