/*
 * Checks how wheel deltas become X wheel clicks. wheel_mouse_data puts dy times -120 in the first
 * field and dx times 120 in the second, truncating toward zero, saturating at the int32 limits and
 * turning NaN into 0. WheelAccumulator keeps a remainder for each axis and emits one click per 120
 * as X buttons: 4 up, 5 down, 6 left, 7 right. The vertical click comes first, and clicks are
 * capped at MAX_WHEEL_CLICKS.
 */
#include "platform/wheel_clicks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace nelvora::platform;

namespace {
constexpr std::int32_t i32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t i32_min = std::numeric_limits<std::int32_t>::min();
}  // namespace

TEST(WheelClicks, MouseDataIsTheTruncatedHeldProduct) {
    struct Case {
        double dx, dy;
        WheelData data;
    };
    // For {0.5, -0.5}, dy -0.5 times -120 gives 60 and dx 0.5 times 120 gives 60. 0.0099*120 =
    // 1.188 truncates to 1, while 0.001 gives 0.12 and then 0.
    const Case cases[] = {
        {0, 1, {-120, 0}},    {-1, 0, {0, -120}},      {-1, 1, {-120, -120}}, {0.5, -0.5, {60, 60}},
        {0.0099, 0, {0, 1}},  {-0.0099, 0, {0, -1}},   {0.001, 0.001, {0, 0}}, {0, 0, {0, 0}},
        {1e12, -1e12, {i32_max, i32_max}}, {-1e12, 1e12, {i32_min, i32_min}},
        {std::nan(""), std::numeric_limits<double>::infinity(), {i32_min, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(wheel_mouse_data(c.dx, c.dy), c.data) << c.dx << " " << c.dy;
}

TEST(WheelClicks, OneClickPer120WithTheRestKeptPerAxis) {
    struct Step {
        WheelData in;
        std::vector<WheelClicks> out;
    };
    // In the 370 run, three clicks leave 10. Then -20 brings it to -10, +110 to 100, and +20
    // reaches 120 for one more click, so remainders of opposite sign cancel. After a capped burst
    // the next step gives nothing, so clicks beyond the cap are not carried over.
    const std::vector<std::vector<Step>> runs = {
        {{{120, 0}, {{4, 1}}}},                            // up
        {{{-120, 0}, {{5, 1}}}},                           // down
        {{{0, 120}, {{7, 1}}}},                            // right
        {{{0, -120}, {{6, 1}}}},                           // left
        {{{-120, -120}, {{5, 1}, {6, 1}}}},                // vertical first
        {{{60, 0}, {}}, {{60, 0}, {{4, 1}}}, {{60, 0}, {}}},
        {{{-60, 90}, {}}, {{-60, 90}, {{5, 1}, {7, 1}}}, {{0, 60}, {{7, 1}}}},  // remainders apart
        {{{60, 0}, {}}, {{-60, 0}, {}}, {{-119, 0}, {}}, {{-1, 0}, {{5, 1}}}},  // opposite turns cancel
        {{{370, 0}, {{4, 3}}}, {{-20, 0}, {}}, {{110, 0}, {}}, {{20, 0}, {{4, 1}}}},
        {{{i32_max, i32_min}, {{4, MAX_WHEEL_CLICKS}, {6, MAX_WHEEL_CLICKS}}}, {{0, 0}, {}}},
    };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        // A fresh accumulator for each run keeps remainders from carrying over between runs.
        WheelAccumulator acc;
        for (std::size_t s = 0; s < runs[r].size(); ++s) {
            EXPECT_EQ(acc.add(runs[r][s].in), runs[r][s].out) << "run " << r << " step " << s;
        }
    }
}
