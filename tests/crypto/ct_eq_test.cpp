/*
 * Checks that ct_eq compares strings and byte vectors over their full length: a difference in
 * length, a byte after an embedded NUL or any single flipped bit makes it false, in both argument
 * orders.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/ct_eq.h"

using nelvora::ct_eq;

TEST(CtEq, ComparesWholeStrings) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"proof", "proof", true},
        {"proof", "proofs", false},   // prefix
        {"", "x", false},
        {"xroof", "proof", false},    // first byte differs
        {"proox", "proof", false},    // last byte differs
        {std::string("a\0b", 3), std::string("a\0c", 3), false},  // past an embedded NUL
        {std::string("ab\0", 3), "ab", false},  // a longer one that matches up to the terminator
        {std::string(44, 'A'), std::string(44, 'A'), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ct_eq(c.a, c.b), c.equal) << c.a << " vs " << c.b;
        // Swapping the arguments catches a comparison that walks only the shorter or the first
        // operand.
        EXPECT_EQ(ct_eq(c.b, c.a), c.equal) << c.b << " vs " << c.a;
    }
}

TEST(CtEq, ComparesBytesAndEveryBitCounts) {
    std::vector<std::uint8_t> a(32, 0x5a);
    EXPECT_TRUE(ct_eq(a, a));
    for (std::size_t bit = 0; bit < a.size() * 8; ++bit) {
        auto b = a;
        // Flips bit bit % 8 of byte bit / 8, so each of the 256 bits of the 32 bytes is tried
        // alone; for example bit 13 toggles 0x20 in byte 1.
        b[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(ct_eq(a, b)) << bit;
    }
}
