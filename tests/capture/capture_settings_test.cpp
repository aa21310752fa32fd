/*
 * Table tests for three capture setting conversions: the bit rate floors at 300 kbps, the frame
 * rate is held from 1 to 60, and kbps to bps saturates at UINT32_MAX.
 */
#include "capture/capture_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace nelvora {
namespace {

struct ClampCase {
    std::uint32_t in;
    std::uint32_t out;
};

class BitrateClamp : public ::testing::TestWithParam<ClampCase> {};
TEST_P(BitrateClamp, AtLeast300) { EXPECT_EQ(effective_bitrate_kbps(GetParam().in), GetParam().out); }
// 299, 300 and 301 sit around the floor: only values below 300 change.
INSTANTIATE_TEST_SUITE_P(Cases, BitrateClamp,
                         ::testing::Values(ClampCase{0, 300}, ClampCase{299, 300}, ClampCase{300, 300},
                                           ClampCase{301, 301}, ClampCase{4'000'000, 4'000'000}));

class FpsClamp : public ::testing::TestWithParam<ClampCase> {};
TEST_P(FpsClamp, OneToSixty) { EXPECT_EQ(effective_fps(GetParam().in), GetParam().out); }
// The largest uint32 input still yields 60, so the limit is a comparison and not a wrap.
INSTANTIATE_TEST_SUITE_P(Cases, FpsClamp,
                         ::testing::Values(ClampCase{0, 1}, ClampCase{1, 1}, ClampCase{30, 30}, ClampCase{60, 60},
                                           ClampCase{61, 60}, ClampCase{std::numeric_limits<std::uint32_t>::max(), 60}));

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

class BitsPerSecond : public ::testing::TestWithParam<ClampCase> {};
TEST_P(BitsPerSecond, SaturatesInsteadOfWrapping) { EXPECT_EQ(kbps_to_bps(GetParam().in), GetParam().out); }
// 4,294,967 × 1000 = 4,294,967,000 still fits under 4,294,967,295, while 4,294,968 × 1000 =
// 4,294,968,000 does not, so it gives U32_MAX.
INSTANTIATE_TEST_SUITE_P(Cases, BitsPerSecond,
                         ::testing::Values(ClampCase{300, 300'000}, ClampCase{4'294'967, 4'294'967'000u},
                                           ClampCase{4'294'968, U32_MAX}, ClampCase{U32_MAX, U32_MAX}));

}  // namespace
}  // namespace nelvora
