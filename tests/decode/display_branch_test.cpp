#include "peer/display_branch.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/gst_ptr.h"
#include "decode/frame_bytes.h"
#include "decode/reference_rgba.h"

namespace nelvora {
namespace {

// Generous: the ASan tree runs several times slower on a loaded two-core machine.
constexpr auto FRAME_TIMEOUT = std::chrono::seconds(20);

// appsrc ! the display branch; the test pushes one picture at a time and waits for each.
class DisplayFeed {
public:
    explicit DisplayFeed(const std::string& caps_text) {
        pipeline_.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
        GstElement* appsrc = gst_element_factory_make("appsrc", nullptr);
        GstMiniPtr<GstCaps> caps(gst_caps_from_string(caps_text.c_str()));
        g_object_set(appsrc, "caps", caps.get(), "format", GST_FORMAT_TIME, nullptr);
        gst_bin_add(GST_BIN(pipeline_.get()), appsrc);
        appsrc_.reset(GST_ELEMENT(gst_object_ref(appsrc)));
        GstPtr<GstPad> pad(gst_element_get_static_pad(appsrc, "src"));
        built_ = build_display_branch(pipeline_.get(), pad.get(), false, viewer, [this] {
            std::lock_guard guard(lock_);
            ++wakes_;
            woken_.notify_all();
        });
        if (built_) gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    }
    ~DisplayFeed() { tear_down(); }

    const Status& built() const { return built_; }

    // Pushes the buffer (taking it) and waits until the branch stored it.
    bool show(GstBuffer* buffer) {
        std::unique_lock guard(lock_);
        const std::uint64_t expected = wakes_ + 1;
        guard.unlock();
        if (gst_app_src_push_buffer(GST_APP_SRC(appsrc_.get()), buffer) != GST_FLOW_OK) return false;
        guard.lock();
        return woken_.wait_for(guard, FRAME_TIMEOUT, [&] { return wakes_ >= expected; });
    }

    // The teardown order of a peer: the pipeline to NULL, then every reference let go.
    void tear_down() {
        if (!pipeline_) return;
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        appsrc_.reset();
        pipeline_.reset();
    }

    ViewerSharedRef viewer = std::make_shared<ViewerShared>();

private:
    GstPtr<GstElement> pipeline_;
    GstPtr<GstElement> appsrc_;
    Status built_ = ok_status();
    std::mutex lock_;
    std::condition_variable woken_;
    std::uint64_t wakes_ = 0;
};

struct PictureLayout {
    const char* name;
    int width;
    int height;
    int stride;  // bytes; the buffer carries it in a video meta
};

class DisplayedFrame : public ::testing::TestWithParam<PictureLayout> {};

// Tells when a buffer is freed, on whichever thread lets go of it last.
class FreedWatch {
public:
    explicit FreedWatch(GstBuffer* buffer) { gst_mini_object_weak_ref(GST_MINI_OBJECT(buffer), on_freed, this); }

    bool freed() {
        std::lock_guard guard(lock_);
        return freed_;
    }
    bool wait_freed(std::chrono::seconds timeout) {
        std::unique_lock guard(lock_);
        return woken_.wait_for(guard, timeout, [&] { return freed_; });
    }

private:
    static void on_freed(gpointer data, GstMiniObject*) {
        auto& watch = *static_cast<FreedWatch*>(data);
        std::lock_guard guard(watch.lock_);
        watch.freed_ = true;
        watch.woken_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable woken_;
    bool freed_ = false;
};

// The stored frame reads the buffer the converter passed on, at its stride, and keeps it
// readable after the whole pipeline is gone; the buffer goes with the frame.
TEST_P(DisplayedFrame, ShowsTheBufferItselfAndOutlivesThePipeline) {
    const PictureLayout layout = GetParam();
    const std::string caps = "video/x-raw,format=RGBA,width=" + std::to_string(layout.width) +
                             ",height=" + std::to_string(layout.height) + ",framerate=0/1";
    const auto size = static_cast<gsize>(layout.stride) * static_cast<gsize>(layout.height);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    std::vector<std::uint8_t> expected;
    const std::uint8_t* bytes = nullptr;
    {
        GstMapInfo map;
        ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_WRITE));
        for (gsize i = 0; i < size; ++i) map.data[i] = static_cast<std::uint8_t>(i * 7 + 1);
        for (int y = 0; y < layout.height; ++y) {
            const std::uint8_t* row = map.data + y * layout.stride;
            expected.insert(expected.end(), row, row + layout.width * 4);
        }
        bytes = map.data;
        gst_buffer_unmap(buffer, &map);
    }
    gsize offsets[GST_VIDEO_MAX_PLANES] = {0};
    gint strides[GST_VIDEO_MAX_PLANES] = {layout.stride};
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_RGBA, layout.width,
                                   layout.height, 1, offsets, strides);
    FreedWatch watch(buffer);

    auto feed = std::make_unique<DisplayFeed>(caps);
    ASSERT_TRUE(feed->built()) << feed->built().error().message();
    ASSERT_TRUE(feed->show(buffer));
    auto frame = feed->viewer->frame.take();
    feed.reset();  // pipeline, branch, appsink and ViewerShared all gone

    ASSERT_TRUE(frame);
    EXPECT_FALSE(watch.freed());
    EXPECT_EQ(frame->data, bytes);  // no copy on the way
    EXPECT_EQ(frame->stride, static_cast<std::uint64_t>(layout.stride));
    EXPECT_EQ(frame_bytes(*frame), expected);  // under ASan: a read of freed memory would stop here
    frame.reset();
    // A GStreamer worker thread that a pipeline of an earlier test started may let go of its
    // hold a moment after the pipeline is gone; a reference kept by the frame path never goes.
    EXPECT_TRUE(watch.wait_freed(FRAME_TIMEOUT));
}

INSTANTIATE_TEST_SUITE_P(Strides, DisplayedFrame,
                         ::testing::Values(PictureLayout{"tight", 4, 3, 16}, PictureLayout{"padded_to_64", 5, 3, 64},
                                           PictureLayout{"odd_width_odd_padding", 3, 4, 20},
                                           PictureLayout{"stride_not_whole_pixels", 3, 2, 14}),
                         [](const ::testing::TestParamInfo<PictureLayout>& info) {
                             return std::string(info.param.name);
                         });

// A pool of two: while nobody takes frames (a minimised window), the branch holds only the
// newest buffer, so the producer never runs dry; a branch that kept older frames would stall it.
TEST(DisplayBranch, HoldsOnlyTheNewestFrameWhileNobodyTakes) {
    constexpr int WIDTH = 64;
    constexpr int HEIGHT = 32;
    constexpr int PICTURES = 20;
    const std::string caps_text = "video/x-raw,format=RGBA,width=" + std::to_string(WIDTH) +
                                  ",height=" + std::to_string(HEIGHT) + ",framerate=0/1";
    GstPtr<GstBufferPool> pool(gst_buffer_pool_new());
    GstMiniPtr<GstCaps> caps(gst_caps_from_string(caps_text.c_str()));
    GstStructure* config = gst_buffer_pool_get_config(pool.get());
    gst_buffer_pool_config_set_params(config, caps.get(), WIDTH * HEIGHT * 4, 0, 2);
    ASSERT_TRUE(gst_buffer_pool_set_config(pool.get(), config));
    ASSERT_TRUE(gst_buffer_pool_set_active(pool.get(), TRUE));

    DisplayFeed feed(caps_text);
    ASSERT_TRUE(feed.built()) << feed.built().error().message();
    GstBufferPoolAcquireParams no_wait{};
    no_wait.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
    for (int i = 1; i <= PICTURES; ++i) {
        GstBuffer* buffer = nullptr;
        ASSERT_EQ(gst_buffer_pool_acquire_buffer(pool.get(), &buffer, &no_wait), GST_FLOW_OK) << "picture " << i;
        gst_buffer_memset(buffer, 0, static_cast<guint8>(i), WIDTH * HEIGHT * 4);
        ASSERT_TRUE(feed.show(buffer)) << "picture " << i;
    }
    EXPECT_EQ(feed.viewer->frames_received.load(), static_cast<std::uint64_t>(PICTURES));
    auto frame = feed.viewer->frame.take();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixel(WIDTH - 1, HEIGHT - 1), 0x14141414u);  // the last picture's bytes, 20 each
    frame.reset();
    feed.tear_down();
    GstBuffer* both[2] = {};  // every buffer came back
    for (GstBuffer*& buffer : both) {
        EXPECT_EQ(gst_buffer_pool_acquire_buffer(pool.get(), &buffer, &no_wait), GST_FLOW_OK);
    }
    for (GstBuffer* buffer : both) {
        if (buffer) gst_buffer_unref(buffer);
    }
    gst_buffer_pool_set_active(pool.get(), FALSE);
}

// An I420 picture: a red left half and a blue right half, BT.709 limited-range values, with
// rows of lighter luma across both.
struct I420Picture {
    GstVideoInfo info;
    std::string caps;

    I420Picture(int width, int height, const char* colorimetry) {
        gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, width, height);
        gst_video_colorimetry_from_string(&info.colorimetry, colorimetry);
        caps = "video/x-raw,format=I420,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
               ",framerate=0/1,colorimetry=" + colorimetry;
    }
    int width() const { return GST_VIDEO_INFO_WIDTH(&info); }
    int height() const { return GST_VIDEO_INFO_HEIGHT(&info); }

    // `shade` moves the luma, so pictures pushed one after another differ.
    std::vector<std::uint8_t> bytes(int shade = 0) const {
        std::vector<std::uint8_t> out(info.size);
        for (int plane = 0; plane < 3; ++plane) {
            const int plane_width = plane == 0 ? width() : (width() + 1) / 2;
            const int plane_height = plane == 0 ? height() : (height() + 1) / 2;
            for (int y = 0; y < plane_height; ++y) {
                for (int x = 0; x < plane_width; ++x) {
                    const bool left = (plane == 0 ? x : 2 * x) < width() / 2;
                    std::uint8_t value = 0;
                    if (plane == 0) value = std::uint8_t((left ? 63 : 32) + (y % 4 == 0 ? 20 : 0) + shade);
                    else if (plane == 1) value = left ? 102 : 240;
                    else value = left ? 240 : 118;
                    out[GST_VIDEO_INFO_PLANE_OFFSET(&info, plane) +
                        std::size_t(y) * GST_VIDEO_INFO_PLANE_STRIDE(&info, plane) + std::size_t(x)] = value;
                }
            }
        }
        return out;
    }
    GstBuffer* buffer(int shade = 0) const {
        const std::vector<std::uint8_t> data = bytes(shade);
        GstBuffer* out = gst_buffer_new_allocate(nullptr, data.size(), nullptr);
        gst_buffer_fill(out, 0, data.data(), data.size());
        return out;
    }
    // GStreamer's own converter's RGBA of the picture: what videoconvert showed.
    std::vector<std::uint8_t> gstreamer_rgba() const { return reference_rgba(info, bytes()); }
};

struct ColourCase {
    const char* name;
    const char* colorimetry;
    int width, height;
};

class DisplayedI420 : public ::testing::TestWithParam<ColourCase> {};

// The software decoder's I420 in each colorimetry a stream may carry shows as GStreamer's
// converter shows it: limited-range BT.709 and BT.601 by our conversion, the rest by GStreamer's.
TEST_P(DisplayedI420, ShowsTheColoursOfGstreamersConverter) {
    const ColourCase& c = GetParam();
    const I420Picture picture(c.width, c.height, c.colorimetry);
    DisplayFeed feed(picture.caps);
    ASSERT_TRUE(feed.built()) << feed.built().error().message();
    ASSERT_TRUE(feed.show(picture.buffer()));
    auto frame = feed.viewer->frame.take();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width, std::uint64_t(c.width));
    ASSERT_EQ(frame->height, std::uint64_t(c.height));
    EXPECT_EQ(frame_bytes(*frame), picture.gstreamer_rgba());
    // Red on the left, blue on the right, opaque, whatever the matrix: swapped planes or
    // channels would show here even if both conversions agreed.
    const auto channels = [&](std::uint64_t x) {
        const std::uint8_t* pixel = frame->row(1) + x * 4;
        return std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]};
    };
    const std::vector<int> left = channels(0), right = channels(frame->width - 1);
    EXPECT_GT(left[0], 180);
    EXPECT_LT(left[1], 40);
    EXPECT_LT(left[2], 40);
    EXPECT_LT(right[0], 40);
    EXPECT_GT(right[2], 180);
    EXPECT_EQ(left[3], 255);
    EXPECT_EQ(right[3], 255);
}

INSTANTIATE_TEST_SUITE_P(Colorimetries, DisplayedI420,
                         ::testing::Values(ColourCase{"bt709", "bt709", 64, 32}, ColourCase{"bt601", "bt601", 64, 32},
                                           ColourCase{"bt709_odd_size", "bt709", 33, 17},
                                           ColourCase{"bt709_in_two_halves", "bt709", 1280, 721},
                                           ColourCase{"full_range_jpeg", "1:4:0:1", 64, 32},
                                           ColourCase{"bt2020", "bt2020", 64, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame the window still shows keeps its pixels while newer pictures arrive: its storage is
// used again only once its last copy is gone, and then it is, so frames cost no new storage.
TEST(DisplayBranch, ReusesAFramesStorageOnlyAfterItsLastCopyIsGone) {
    const I420Picture picture(64, 32, "bt709");
    DisplayFeed feed(picture.caps);
    ASSERT_TRUE(feed.built()) << feed.built().error().message();

    std::vector<RgbaFrame> held;
    std::vector<std::vector<std::uint8_t>> seen;
    for (int shade = 0; shade < 6; ++shade) {
        ASSERT_TRUE(feed.show(picture.buffer(shade * 10)));
        auto frame = feed.viewer->frame.take();
        ASSERT_TRUE(frame);
        seen.push_back(frame_bytes(*frame));
        held.push_back(*frame);
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(frame_bytes(held[i]), seen[i]) << "frame " << i << " was overwritten";
        if (i > 0) {
            EXPECT_NE(seen[i], seen[i - 1]);
        }
    }

    std::vector<const std::uint8_t*> storage;
    for (const RgbaFrame& frame : held) storage.push_back(frame.data);
    held.clear();
    for (int shade = 0; shade < 6; ++shade) {
        ASSERT_TRUE(feed.show(picture.buffer(shade * 10 + 5)));
        auto frame = feed.viewer->frame.take();
        ASSERT_TRUE(frame);
        EXPECT_NE(std::find(storage.begin(), storage.end(), frame->data), storage.end()) << "picture " << shade;
    }
}

}  // namespace
}  // namespace nelvora
