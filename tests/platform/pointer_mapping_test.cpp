/*
 * Checks the two-stage pointer mapping. absolute_coordinate turns a fraction of the screen into a
 * value from 0 to 65535, clamping values below 0, above 1, infinite or NaN. root_pixel then scales
 * that value onto a root window extent. x_button_for maps protocol button numbers to X buttons.
 */
#include "platform/pointer_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace nelvora::platform;

namespace {

struct CoordCase {
    double fraction;
    std::uint16_t absolute;
    int pixel_1280;  // on a root window 1280 wide
};

constexpr double inf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(PointerMapping, FractionToAbsoluteToRootPixel) {
    // 0.5 gives 0.5*65535 = 32767.5, which rounds to 32768. On 1280 pixels that is
    // 32768*1279/65535 ≈ 639.5, which becomes 640.
    const CoordCase cases[] = {
        {0.0, 0, 0},
        {1.0, 65535, 1279},
        {0.5, 32768, 640},  // 32767.5 rounds away from zero
        {0.25, 16384, 320},
        {1e-9, 0, 0},
        {-0.0, 0, 0},
        {-0.2, 0, 0},
        {1.5, 65535, 1279},
        {1.0000001, 65535, 1279},
        {inf, 65535, 1279},
        {-inf, 0, 0},
        {std::nan(""), 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(absolute_coordinate(c.fraction), c.absolute) << c.fraction;
        EXPECT_EQ(root_pixel(c.absolute, 1280), c.pixel_1280) << c.fraction;
    }
}

TEST(PointerMapping, RootPixelRoundsToNearestOverTheWholeRange) {
    for (int extent : {1, 2, 720, 1280, 7680}) {
        for (int a = 0; a <= 65535; ++a) {
            // The exact position maps 65535 to extent-1, so the last pixel can be reached and no
            // value falls outside 0 to extent-1.
            const double exact = static_cast<double>(a) * (extent - 1) / 65535.0;
            const int px = root_pixel(static_cast<std::uint16_t>(a), extent);
            ASSERT_LE(std::abs(px - exact), 0.5) << a << " on " << extent;
            ASSERT_GE(px, 0);
            ASSERT_LT(px, extent);
        }
    }
    EXPECT_EQ(root_pixel(65535, 720), 719);
}

TEST(PointerMapping, ButtonsBeyondTheMiddleAreTheSecondary) {
    // Buttons 0, 1 and 2 become X buttons 1, 2 and 3, and any higher number also becomes 3.
    const std::pair<std::uint8_t, unsigned> cases[] = {{0, 1}, {1, 2}, {2, 3}, {7, 3}, {255, 3}};
    for (auto [b, x] : cases) EXPECT_EQ(x_button_for(b), x) << int(b);
}
