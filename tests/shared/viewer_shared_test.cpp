#include "shared/viewer_shared.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace nelvora {
namespace {

RgbaFrame frame_of(std::uint64_t width, std::uint64_t height, std::uint32_t fill) {
    return RgbaFrame{PixelVector(width * height, fill), width, height};
}

TEST(ViewerShared, FramesBetweenTwoTakesReplaceEachOther) {
    ViewerShared viewer;
    int wakes = 0;
    const WakeCallback wake = [&] { ++wakes; };
    for (std::uint32_t i = 1; i <= 10; ++i) store_frame(viewer, frame_of(i, 2, i), wake);

    EXPECT_EQ(viewer.frames_received.load(), 10u);
    EXPECT_EQ(wakes, 10);
    EXPECT_EQ(viewer.read_frame_size(), (std::pair<std::uint64_t, std::uint64_t>{10, 2}));
    auto taken = viewer.frame.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->width, 10u);
    EXPECT_EQ(taken->pixels.front(), 10u);
    EXPECT_FALSE(viewer.frame.take());  // taking leaves the slot empty
}

TEST(ViewerShared, StoringKeepsThePixelBuffer) {
    ViewerShared viewer;
    RgbaFrame frame = frame_of(4, 4, 7);
    const std::uint32_t* pixels = frame.pixels.data();
    store_frame(viewer, std::move(frame), nullptr);
    EXPECT_EQ(viewer.frame.take()->pixels.data(), pixels);
}

TEST(ViewerShared, ClearingEmptiesFrameAndSizeButKeepsTheCount) {
    ViewerShared viewer;
    store_frame(viewer, frame_of(3, 2, 1), [] {});
    store_frame(viewer, frame_of(3, 2, 2), [] {});
    clear_frame(viewer);
    EXPECT_FALSE(viewer.frame.take());
    EXPECT_EQ(viewer.read_frame_size(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    EXPECT_EQ(viewer.frames_received.load(), 2u);
}

}  // namespace
}  // namespace nelvora
