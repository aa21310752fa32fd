#include "shared/viewer_shared.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace nelvora {
namespace {

RgbaFrame frame_of(std::uint64_t width, std::uint64_t height, std::uint32_t fill) {
    return frame_of_pixels(PixelVector(width * height, fill), width, height);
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
    EXPECT_EQ(taken->pixel(9, 1), 10u);
    EXPECT_FALSE(viewer.frame.take());  // taking leaves the slot empty
}

// The slot is the only holder of a frame nobody took: a replaced frame lets its storage go
// at once, and a taken one keeps it for as long as the taker holds it.
TEST(ViewerShared, SlotHoldsOnlyTheNewestFramesStorage) {
    ViewerShared viewer;
    RgbaFrame first = frame_of(4, 4, 7);
    std::weak_ptr<const void> first_storage = first.storage;
    store_frame(viewer, std::move(first), nullptr);
    store_frame(viewer, frame_of(4, 4, 8), nullptr);
    EXPECT_TRUE(first_storage.expired());

    RgbaFrame third = frame_of(4, 4, 9);
    const std::uint8_t* pixels = third.data;
    std::weak_ptr<const void> third_storage = third.storage;
    store_frame(viewer, std::move(third), nullptr);
    auto taken = viewer.frame.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->data, pixels);  // stored and taken without a copy
    EXPECT_FALSE(third_storage.expired());
    taken.reset();
    EXPECT_TRUE(third_storage.expired());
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
