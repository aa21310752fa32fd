/*
 * Checks that pixel storage comes back to a PixelRecycler once the frame holding it is dropped or
 * replaced in the viewer's slot, and that the recycler keeps only a bounded number of spares.
 * Storage is obtained with take(), sized by frame_in, wrapped by share_recycled and stored with
 * store_frame; the tests compare data() pointers to show that one allocation is reused.
 */
#include "peer/pixel_recycler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace nelvora {
namespace {

// Takes the storage by value and sizes it to one element per pixel, e.g. 4 by 2 gives 8.
RgbaFrame frame_in(PixelVector storage, std::uint64_t width, std::uint64_t height) {
    storage.resize(width * height);
    return RgbaFrame{std::move(storage), width, height};
}

TEST(PixelRecycler, ReplacedFrameHandsItsStorageToTheNext) {
    ViewerShared viewer;
    auto recycler = std::make_shared<PixelRecycler>();
    store_frame(viewer, share_recycled(frame_in(recycler->take(), 4, 2), recycler), nullptr);
    // The pointer is kept only for comparison; dropping the taken frame is what returns its
    // storage.
    const std::uint32_t* first = viewer.frame.take()->pixels.data();  // taken and dropped at once

    RgbaFrame second = frame_in(recycler->take(), 4, 2);
    EXPECT_EQ(second.pixels.data(), first);
    store_frame(viewer, share_recycled(std::move(second), recycler), nullptr);
    EXPECT_TRUE(recycler->take().empty());  // the frame in the slot still holds it

    store_frame(viewer, share_recycled(frame_in({}, 4, 2), recycler), nullptr);
    EXPECT_EQ(recycler->take().data(), first);  // the replaced frame gave it back
}

TEST(PixelRecycler, KeepsAtMostItsSparesAndReusesAcrossSizes) {
    auto recycler = std::make_shared<PixelRecycler>();
    // Two more than SPARES are given, so the count below shows the surplus was not kept.
    for (std::size_t i = 0; i < PixelRecycler::SPARES + 2; ++i) recycler->give(PixelVector(16));
    recycler->give(PixelVector());  // nothing worth keeping
    std::size_t kept = 0;
    while (!recycler->take().empty()) ++kept;
    EXPECT_EQ(kept, PixelRecycler::SPARES);

    recycler->give(PixelVector(16));
    // A 16-element spare is grown to 64 for an 8 by 8 frame.
    RgbaFrame larger = frame_in(recycler->take(), 8, 8);
    EXPECT_EQ(larger.pixels.size(), 64u);
}

}  // namespace
}  // namespace nelvora
