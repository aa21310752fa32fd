// The feed's pooled I420 pictures without an X server: whichever picture a fill reuses, and
// however many fills it missed, it comes out as the whole picture converted now.

#include "capture/i420_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "capture_test_support.h"

namespace nelvora {
namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 482;

struct Screen {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(std::size_t(WIDTH) * HEIGHT * 4);
    BgrxPicture picture() const { return {pixels.data(), WIDTH, HEIGHT, WIDTH * 4}; }
    // New colours in rows [top, bottom).
    void paint(int top, int bottom, std::mt19937& random) {
        for (std::size_t i = std::size_t(top) * WIDTH * 4; i < std::size_t(bottom) * WIDTH * 4; ++i) {
            pixels[i] = std::uint8_t(random());
        }
    }
};

std::vector<std::uint8_t> whole_conversion(const Screen& screen) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, WIDTH, HEIGHT);
    std::vector<std::uint8_t> out(GST_VIDEO_INFO_SIZE(&info));
    I420Picture to;
    for (int plane = 0; plane < 3; ++plane) {
        to.planes[plane] = out.data() + GST_VIDEO_INFO_PLANE_OFFSET(&info, plane);
        to.strides[plane] = GST_VIDEO_INFO_PLANE_STRIDE(&info, plane);
    }
    convert_to_i420(screen.picture(), to, {0, 0, WIDTH, HEIGHT});
    return out;
}

bool same_as(GstBuffer* buffer, const std::vector<std::uint8_t>& want) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
    const bool same = map.size == want.size() && std::memcmp(map.data, want.data(), want.size()) == 0;
    gst_buffer_unmap(buffer, &map);
    return same;
}

TEST(I420Pool, EveryFillIsTheWholePictureWhicheverPictureItReuses) {
    testing::init_gst();
    std::atomic<int> freed{0};
    I420Pool pool(WIDTH, HEIGHT, [&freed] { ++freed; });
    Screen screen;
    std::mt19937 random(11);
    screen.paint(0, HEIGHT, random);

    std::deque<GstMiniPtr<GstBuffer>> held;
    for (int i = 0; i < 30; ++i) {
        if (i > 0) {
            // Bands of every size, odd edges included; the large ones are shared with the helper.
            const int top = int(random() % HEIGHT);
            const int bottom = std::min(HEIGHT, top + 1 + int(random() % 300));
            screen.paint(top, bottom, random);
            RowSpans rows;
            rows.add(top, bottom);
            pool.changed(rows);
        }
        ASSERT_TRUE(pool.can_fill());
        GstMiniPtr<GstBuffer> buffer = pool.fill(screen.picture());
        ASSERT_TRUE(buffer);
        ASSERT_TRUE(same_as(buffer.get(), whole_conversion(screen))) << "fill " << i;
        held.push_back(std::move(buffer));
        while (held.size() > std::size_t(i % MAX_I420_PICTURES)) held.pop_front();
    }
    held.clear();
    EXPECT_EQ(freed.load(), 30);

    // Every picture held: none to fill until one is let go.
    for (std::size_t i = 0; i < MAX_I420_PICTURES; ++i) held.push_back(pool.fill(screen.picture()));
    EXPECT_FALSE(pool.can_fill());
    EXPECT_FALSE(pool.fill(screen.picture()));
    held.pop_front();
    EXPECT_TRUE(pool.can_fill());
}

}  // namespace
}  // namespace nelvora
