// Fields written into a unit read back the same, start-code-like runs escaped on the way.

#include "capture/h264_bits.h"

#include <gtest/gtest.h>

#include <vector>

namespace nelvora {
namespace {

TEST(H264Bits, FieldsReadBackAsWrittenThroughEmulationBytes) {
    struct Field {
        char kind;  // 'u' fixed width, 'e' ue, 's' se
        std::int64_t value;
        int width;
    };
    // Zero bytes in a row (the 24 zero bits) need an emulation byte before the 1 that follows.
    const std::vector<Field> fields = {
        {'e', 0, 0}, {'e', 1, 0}, {'e', 2, 0}, {'e', 254, 0}, {'e', 65535, 0}, {'u', 0, 24}, {'u', 1, 8},
        {'s', 0, 0}, {'s', 1, 0}, {'s', -1, 0}, {'s', 77, 0}, {'s', -300, 0}, {'u', 0, 16}, {'u', 3, 8},
        {'u', 0xabc, 12}, {'e', 0xfffffffe, 0},
    };
    H264BitWriter writer;
    for (const Field& f : fields) {
        if (f.kind == 'u') writer.bits(std::uint32_t(f.value), f.width);
        if (f.kind == 'e') writer.ue(std::uint32_t(f.value));
        if (f.kind == 's') writer.se(std::int32_t(f.value));
    }
    writer.trailing();
    const std::vector<std::uint8_t> unit = writer.unit(0x41);
    ASSERT_GE(unit.size(), 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(unit.begin(), unit.begin() + 5), (std::vector<std::uint8_t>{0, 0, 0, 1, 0x41}));
    for (std::size_t i = 5; i + 2 < unit.size(); ++i) {
        ASSERT_FALSE(unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] <= 2) << "a start code inside the unit at " << i;
    }

    H264BitReader reader({unit.data() + 5, unit.size() - 5});
    for (const Field& f : fields) {
        std::optional<std::int64_t> got;
        if (f.kind == 'u') got = reader.bits(f.width);
        if (f.kind == 'e') got = reader.ue();
        if (f.kind == 's') got = reader.se();
        ASSERT_EQ(got, f.value) << f.kind << " " << f.value;
    }
    EXPECT_EQ(reader.bits(1), 1u);  // the stop bit
    EXPECT_EQ(reader.bits(8), std::nullopt) << "read past the end";
}

}  // namespace
}  // namespace nelvora
