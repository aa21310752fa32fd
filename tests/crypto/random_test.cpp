/*
 * Checks the random helpers by their output: random_bytes returns the requested count and differs
 * between calls, random_hex and hex_lower give two lower-case digits per byte, and
 * one_time_password gives eight symbols of OTP_ALPHABET. The last test hands one_time_password its
 * own byte source, so the rejection of high bytes and the modulo mapping can be traced symbol by
 * symbol.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "crypto/hex.h"
#include "crypto/random.h"

using nelvora::OTP_ALPHABET;

TEST(RandomBytes, GivesTheCountAndFreshValues) {
    EXPECT_TRUE(nelvora::random_bytes(0).empty());
    auto a = nelvora::random_bytes(16);
    auto b = nelvora::random_bytes(16);
    EXPECT_EQ(a.size(), 16u);
    EXPECT_NE(a, b);  // equal 128-bit draws would mean a stuck or cached source
}

TEST(RandomHex, GivesTwoLowerCaseDigitsPerByte) {
    std::string hex = nelvora::random_hex(32);
    ASSERT_EQ(hex.size(), 64u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    EXPECT_NE(hex, nelvora::random_hex(32));
    // Fixed bytes show each byte keeps its leading zero, so 0x0f becomes "0f".
    EXPECT_EQ(nelvora::hex_lower(std::vector<std::uint8_t>{0x00, 0x0f, 0xa5, 0xff}), "000fa5ff");
}

TEST(OneTimePassword, IsEightSymbolsOfTheAlphabet) {
    std::set<char> seen;
    for (int i = 0; i < 200; ++i) {
        std::string password = nelvora::one_time_password();
        ASSERT_EQ(password.size(), 8u);
        for (char c : password) {
            ASSERT_NE(OTP_ALPHABET.find(c), std::string_view::npos) << password;
            seen.insert(c);
        }
    }
    EXPECT_EQ(OTP_ALPHABET.find_first_of("ilo01"), std::string_view::npos);
    // 1600 fair draws miss a given symbol with probability about 1e-22.
    EXPECT_EQ(seen.size(), OTP_ALPHABET.size());
}

// 248 is 8 × 31, so bytes 0..247 land on each residue exactly eight times. Trace: 0→0 'a', 30→30
// '9', 31→0, 247→30, 62→0, 100→7 'h', 217→0, 5→5 'f', giving "a9a9ahaf".
TEST(OneTimePassword, RedrawsBytesAbove247AndMapsTheRestModulo31) {
    // Each of 248..255 is discarded; the accepted bytes pick symbols byte mod 31.
    std::vector<std::uint8_t> draws = {248, 0, 255, 252, 30, 31, 247, 249, 250, 251, 62,
                                       100, 253, 254, 217, 5};
    std::size_t next = 0;
    std::string password = nelvora::one_time_password([&] {
        // Past the end the source returns 0 so the call can finish while this records the
        // over-draw; the check after the call confirms all sixteen bytes were used.
        EXPECT_LT(next, draws.size()) << "drew more bytes than needed";
        return next < draws.size() ? draws[next++] : std::uint8_t{0};
    });
    EXPECT_EQ(next, draws.size());
    std::string expected;
    for (std::uint8_t b : {0, 30, 31, 247, 62, 100, 217, 5}) expected.push_back(OTP_ALPHABET[b % 31]);
    EXPECT_EQ(password, expected);
    EXPECT_EQ(password, "a9a9ahaf");
}
