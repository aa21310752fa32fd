// Pooled frame storage: used again only once every copy of its frame is gone, and frames that
// outlive the pool stay readable.

#include "peer/rgba_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace nelvora {
namespace {

TEST(RgbaPool, GivesStorageAgainOnlyAfterItsFramesLastCopyIsGone) {
    RgbaPool pool;
    WritableFrame first = pool.acquire(8, 4);
    std::memset(first.pixels, 7, 8 * 4 * 4);
    const std::uint8_t* storage = first.pixels;
    std::optional<RgbaFrame> copy = first.frame;  // the window's
    first.frame = {};

    WritableFrame second = pool.acquire(8, 4);
    EXPECT_NE(second.pixels, storage);
    EXPECT_EQ(copy->pixel(7, 3), 0x07070707u);
    copy.reset();
    WritableFrame third = pool.acquire(8, 4);
    EXPECT_EQ(third.pixels, storage);
    // Storage of another size is never handed out for a frame it cannot hold.
    third.frame = {};
    WritableFrame larger = pool.acquire(16, 4);
    EXPECT_NE(larger.pixels, storage);
    EXPECT_EQ(larger.frame.stride, 64u);
}

TEST(RgbaPool, FramesOutliveThePool) {
    std::optional<RgbaPool> pool(std::in_place);
    WritableFrame frame = pool->acquire(2, 2);
    std::memset(frame.pixels, 9, 16);
    pool.reset();
    EXPECT_EQ(frame.frame.pixel(1, 1), 0x09090909u);  // under ASan: a read of freed memory stops here
}

}  // namespace
}  // namespace nelvora
