// The screen feed's pictures on a private Xvfb, taken straight from its appsrc: each new one is
// the screen as the server has it, whichever of the pooled pictures it was made in, with the
// pointer drawn where it is and nowhere else, however it got there.

#include "capture/screen_feed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "capture/i420_conversion.h"
#include "capture_test_support.h"
#include "platform/linux/x_screen.h"
#include "platform/linux/xtest_display.h"
#include "platform/x11_desktop.h"
#include "platform/xvfb_server.h"
#include "screen_painter.h"

namespace nelvora {
namespace {

using Warp = testing::ScreenPainter::Warp;
using namespace std::chrono_literals;

const char* warp_name(Warp warp) {
    switch (warp) {
        case Warp::answered: return "answered";
        case Warp::answered_xi2: return "answered, XInput 2";
        case Warp::silent: return "silent";
    }
    return "?";
}

struct FeedPictures : ::testing::Test {
    testing::XvfbServer xvfb;
    std::optional<testing::DisplayScope> scope;
    std::optional<testing::ScreenPainter> painter;
    std::optional<x11::XTestDisplay> input;
    GstPtr<GstElement> pipeline;
    GstPtr<GstElement> sink;
    std::unique_ptr<ScreenFeed> feed;
    const void* last_memory = nullptr;

    void SetUp() override {
        testing::init_gst();
        ASSERT_FALSE(xvfb.display().empty()) << xvfb.error();
        scope.emplace(xvfb.display());
        painter.emplace(xvfb.display());
        ASSERT_TRUE(painter->ok());
        auto opened = x11::XTestDisplay::open();
        ASSERT_TRUE(opened.ok()) << opened.error().display();
        input.emplace(std::move(*opened));
    }
    void TearDown() override {
        feed.reset();
        if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }

    void start() {
        GstElement* parsed = gst_parse_launch(
            "appsrc name=screen is-live=true format=time do-timestamp=true ! appsink name=sink sync=false", nullptr);
        ASSERT_NE(parsed, nullptr);
        if (g_object_is_floating(parsed)) gst_object_ref_sink(parsed);
        pipeline = adopt(parsed);
        sink = adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
        auto appsrc = adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "screen"));
        ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        auto screen = platform::open_x_screen_source();
        ASSERT_TRUE(screen.ok()) << screen.error().display();
        feed = std::make_unique<ScreenFeed>(appsrc.get(), std::move(*screen), 60, nullptr);
    }

    void move_pointer(int x, int y) {
        input->move_pointer(x, y);
        input->flush();
    }

    // The next picture that is not the one before sent again: a new fill.
    GstMiniPtr<GstSample> next_picture() {
        for (;;) {
            GstMiniPtr<GstSample> sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 5 * GST_SECOND));
            if (!sample) return nullptr;
            GstMemory* memory = gst_buffer_peek_memory(gst_sample_get_buffer(sample.get()), 0);
            GstMapInfo map;
            if (!gst_memory_map(memory, &map, GST_MAP_READ)) return nullptr;
            const void* data = map.data;
            gst_memory_unmap(memory, &map);
            if (data == last_memory) continue;
            last_memory = data;
            return sample;
        }
    }

    // The row pairs in which `picture` differs from the screen as the server has it now.
    std::vector<int> differing_rows(GstSample* picture) {
        int width = 0, height = 0;
        const std::vector<std::uint8_t> screen = painter->read(width, height);
        GstVideoInfo info;
        EXPECT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(picture)));
        EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), width);
        std::vector<std::uint8_t> want(GST_VIDEO_INFO_SIZE(&info));
        I420Picture to;
        for (int plane = 0; plane < 3; ++plane) {
            to.planes[plane] = want.data() + GST_VIDEO_INFO_PLANE_OFFSET(&info, plane);
            to.strides[plane] = GST_VIDEO_INFO_PLANE_STRIDE(&info, plane);
        }
        convert_to_i420({screen.data(), width, height, width * 4}, to, {0, 0, width, height});

        GstMapInfo map;
        std::vector<int> rows;
        if (!gst_buffer_map(gst_sample_get_buffer(picture), &map, GST_MAP_READ)) return {-1};
        EXPECT_EQ(map.size, want.size());
        for (int pair = 0; pair < (height + 1) / 2 && map.size == want.size(); ++pair) {
            bool same = true;
            for (int plane = 0; plane < 3 && same; ++plane) {
                const int shift = plane == 0 ? 0 : 1;
                const std::size_t stride = std::size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, plane));
                const std::size_t offset = GST_VIDEO_INFO_PLANE_OFFSET(&info, plane);
                const int lines = plane == 0 ? std::min(2, height - 2 * pair) : 1;
                const std::size_t first = offset + std::size_t(plane == 0 ? 2 * pair : pair) * stride;
                const std::size_t bytes = std::size_t((width + shift) >> shift);
                for (int line = 0; line < lines && same; ++line) {
                    same = std::equal(want.begin() + std::ptrdiff_t(first + line * stride),
                                      want.begin() + std::ptrdiff_t(first + line * stride + bytes),
                                      map.data + first + line * stride);
                }
            }
            if (!same) rows.push_back(2 * pair);
        }
        gst_buffer_unmap(gst_sample_get_buffer(picture), &map);
        return rows;
    }
};

// Rows near the pointer's hot spot at row `y`: where its picture may lie.
bool near_pointer(int row, int y) { return row >= y - 40 && row < y + 40; }

TEST_F(FeedPictures, EachNewPictureIsTheScreenWhicheverPooledPictureItWasMadeIn) {
    move_pointer(1279, 719);  // out of the way, in the corner
    ASSERT_NO_FATAL_FAILURE(start());
    auto first = next_picture();
    ASSERT_TRUE(first);
    for (int row : differing_rows(first.get())) ASSERT_TRUE(near_pointer(row, 719)) << "row " << row << " at the start";

    // Boxes here and there; the pictures kept for a while make the feed fill the others, each
    // after a different number of frames, from only the rows it lacks.
    std::mt19937 random(5);
    std::deque<GstMiniPtr<GstSample>> kept;
    for (int i = 0; i < 14; ++i) {
        const int x = int(random() % 1200), y = int(random() % 640);
        painter->fill(x, y, 2 + int(random() % 200), 1 + int(random() % 160), random() & 0xffffff);
        auto picture = next_picture();
        ASSERT_TRUE(picture) << "no picture after box " << i;
        for (int row : differing_rows(picture.get())) {
            ASSERT_TRUE(near_pointer(row, 719)) << "row " << row << " is stale after box " << i;
        }
        kept.push_back(std::move(picture));
        while (kept.size() > std::size_t(i % 3)) kept.pop_front();
    }
}

TEST_F(FeedPictures, ThePointerIsDrawnWhereItIsAndItsOldPlaceIsClean) {
    painter->fill(0, 0, 1280, 720, 0x406080);  // a ground the pointer shows on
    move_pointer(200, 200);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(next_picture());

    // Moved as a mouse moves it, or warped as a program or a window manager moves it, which no
    // input event reports, by one that waits for the server after it or one that does not; a
    // small warp too.
    struct Move {
        int x, y;
        std::optional<Warp> warp;  // none: moved by input
    };
    const Move moves[] = {{900, 500, std::nullopt},   {210, 206, Warp::answered}, {214, 203, Warp::silent},
                          {640, 100, Warp::answered_xi2}, {200, 200, std::nullopt},   {1000, 650, Warp::silent}};
    std::deque<GstMiniPtr<GstSample>> kept;
    for (const auto& [x, y, warp] : moves) {
        const std::string how = warp ? std::string(" (warped, ") + warp_name(*warp) + ")" : "";
        if (warp) {
            painter->warp_pointer(x, y, *warp);
        } else {
            move_pointer(x, y);
        }
        auto picture = next_picture();
        ASSERT_TRUE(picture) << "no picture after the move to " << x << "," << y << how;
        const std::vector<int> rows = differing_rows(picture.get());
        EXPECT_FALSE(rows.empty()) << "no pointer drawn at " << x << "," << y << how;
        for (int row : rows) ASSERT_TRUE(near_pointer(row, y)) << "row " << row << " with the pointer at " << y << how;
        kept.push_back(std::move(picture));
        if (kept.size() > 2) kept.pop_front();
    }
}

TEST_F(FeedPictures, AWarpIsAChangeWithoutAsking) {
    auto screen = x11::XScreen::open();
    ASSERT_TRUE(screen.ok()) << screen.error().display();
    ASSERT_TRUE(screen->refresh().ok());
    for (;;) {  // what the start brought
        screen->wait(300ms);
        if (!screen->take_changes().any()) break;
    }
    // Nothing asks where the pointer is here: only the recorded warp tells of it, or the
    // pointer's motion once the window lets it go on to the root.
    struct Case {
        int x;
        Warp how;
        bool motion_through;
    };
    const Case cases[] = {{300, Warp::answered, false}, {700, Warp::answered_xi2, false}, {500, Warp::silent, true}};
    for (const auto& [x, how, motion_through] : cases) {
        if (motion_through) painter->let_motion_through();
        painter->warp_pointer(x, 400, how);
        bool told = false;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!told && std::chrono::steady_clock::now() < deadline) {
            screen->wait(deadline - std::chrono::steady_clock::now());
            told = screen->take_changes().pointer;
        }
        EXPECT_TRUE(told) << "the warp to " << x << " (" << warp_name(how) << ") was not reported";
    }
}

}  // namespace
}  // namespace nelvora
