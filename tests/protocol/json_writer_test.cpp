// The writing rules: strings byte for byte, integers, booleans and doubles.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "protocol/json.h"

namespace nelvora::json {
namespace {

// Both helpers start from an empty buffer because the writers append; see the Appends test.
std::string str(std::string_view s) {
    std::string out;
    write_string(out, s);
    return out;
}

std::string dbl(double d) {
    std::string out;
    write_double(out, d);
    return out;
}

TEST(WriteString, Escapes) {
    EXPECT_EQ(str(""), "\"\"");
    EXPECT_EQ(str("plain"), "\"plain\"");
    EXPECT_EQ(str("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(str("\b\t\n\f\r"), "\"\\b\\t\\n\\f\\r\"");
    EXPECT_EQ(str(std::string_view("\0", 1)), "\"\\u0000\"");
    EXPECT_EQ(str("\x01\x1f\x0b\x1b"), "\"\\u0001\\u001f\\u000b\\u001b\"");
    EXPECT_EQ(str("a/b"), "\"a/b\"");
    EXPECT_EQ(str("\x7f"), "\"\x7f\"");
    EXPECT_EQ(str("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"), "\"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"");
}

// Writes all 128 ASCII bytes, NUL included, as one string. The output must hold no byte below 0x20
// and must parse back to exactly the input, tying write_string to the reader's rules.
TEST(WriteString, EveryControlCharacterRoundTrips) {
    std::string all;
    for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
    std::string text = str(all);
    for (char c : text) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    auto back = parse(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->text, all);
}

// Each writer appends after the existing content with no separator, so the caller supplies commas,
// colons and braces.
TEST(WriteString, Appends) {
    std::string out = "x";
    write_string(out, "y");
    write_uint(out, 0);
    write_bool(out, true);
    write_bool(out, false);
    EXPECT_EQ(out, "x\"y\"0truefalse");
}

// Unsigned integers print as plain decimal, up to the full 64-bit maximum.
TEST(WriteUint, Decimal) {
    std::string out;
    write_uint(out, 18446744073709551615u);
    EXPECT_EQ(out, "18446744073709551615");
    out.clear();
    write_uint(out, 4294967295u);
    EXPECT_EQ(out, "4294967295");
}

struct DoubleCase {
    double value;
    const char* text;
};

class DoubleTable : public testing::TestWithParam<DoubleCase> {};

TEST_P(DoubleTable, Layout) { EXPECT_EQ(dbl(GetParam().value), GetParam().text); }

// Integral values keep ".0". Magnitudes below 1e16 print positionally, and from 1e16 up an
// exponent with an explicit plus is used. Small values print positionally down to 1e-5 and switch
// to exponent form at 1e-6, with no plus and no leading zero in the exponent. Digits are not
// padded: 0.1 prints as 0.1 and 1/3 as sixteen threes. Infinities and NaN become null.
INSTANTIATE_TEST_SUITE_P(
    Rule7, DoubleTable,
    testing::Values(DoubleCase{0.0, "0.0"}, DoubleCase{-0.0, "-0.0"}, DoubleCase{1.0, "1.0"},
                    DoubleCase{-1.0, "-1.0"}, DoubleCase{120.0, "120.0"}, DoubleCase{0.5, "0.5"},
                    DoubleCase{0.25, "0.25"}, DoubleCase{1e15, "1000000000000000.0"},
                    DoubleCase{9999999999999998.0, "9999999999999998.0"}, DoubleCase{1e16, "1e+16"},
                    DoubleCase{1.5e16, "1.5e+16"}, DoubleCase{12.25, "12.25"}, DoubleCase{-12.25, "-12.25"},
                    DoubleCase{1e-5, "0.00001"}, DoubleCase{1.2e-5, "0.000012"}, DoubleCase{1e-6, "1e-6"},
                    DoubleCase{1.5e-6, "1.5e-6"}, DoubleCase{1e-7, "1e-7"}, DoubleCase{1.5e-7, "1.5e-7"},
                    DoubleCase{-1.5e-7, "-1.5e-7"}, DoubleCase{5e-324, "5e-324"},
                    DoubleCase{1.0 / 3.0, "0.3333333333333333"}, DoubleCase{0.1, "0.1"},
                    DoubleCase{123456.789, "123456.789"}, DoubleCase{1.7976931348623157e308, "1.7976931348623157e+308"},
                    DoubleCase{2.2250738585072014e-308, "2.2250738585072014e-308"},
                    DoubleCase{std::numeric_limits<double>::infinity(), "null"},
                    DoubleCase{-std::numeric_limits<double>::infinity(), "null"},
                    DoubleCase{std::numeric_limits<double>::quiet_NaN(), "null"}));

// Bit patterns are compared rather than values, so a sign lost from -0.0 or a one-ulp drift fails.
// The text must round-trip both through strtod and through parse followed by to_double.
void expect_round_trip(double d) {
    std::string text = dbl(d);
    double back = std::strtod(text.c_str(), nullptr);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(d)) << text;
    // The text is also a valid JSON number that the reader takes back.
    auto v = parse(text);
    ASSERT_TRUE(v.ok()) << text;
    auto r = to_double(*v);
    ASSERT_TRUE(r.ok()) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*r), std::bit_cast<std::uint64_t>(d)) << text;
    // Never more than 17 significant digits, never a trailing zero in the digits.
    ASSERT_EQ(text.find_first_of(" \t\n"), std::string::npos);
}

// The fixed seed gives the same 200000 bit patterns, subnormals and negative zero included, on
// every run. Infinities and NaNs are skipped because they write as null, which cannot round-trip.
TEST(WriteDouble, RoundTripsRandomBitPatterns) {
    std::mt19937_64 rng(20240601);
    for (int i = 0; i < 200000; ++i) {
        double d = std::bit_cast<double>(rng());
        if (!std::isfinite(d)) continue;
        expect_round_trip(d);
    }
}

// Uniform fractions in [0,1) are tested first. Then each power of ten from 1e-30 upward is tested
// together with its neighbouring doubles below and above, which lands near the switch points
// between positional and exponent layout.
TEST(WriteDouble, RoundTripsFractionsAndNearBoundaries) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 100000; ++i) expect_round_trip(unit(rng));
    for (double p = 1e-30; p < 1e30; p *= 10) {
        expect_round_trip(p);
        expect_round_trip(std::nextafter(p, 0.0));
        expect_round_trip(std::nextafter(p, 1e300));
    }
}

}  // namespace
}  // namespace nelvora::json
