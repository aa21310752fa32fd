/*
 * Tests base64_encode and base64_decode against published vectors and round trips of every length
 * from 0 to 40, and checks that the decoder returns nullopt for any white space, missing, surplus
 * or misplaced padding, characters outside the standard alphabet, non-zero leftover bits or a
 * length that is not a multiple of four. Empty text decodes to empty bytes rather than to a
 * rejection.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/bytes.h"
#include "crypto/base64.h"

using nelvora::as_text;
using nelvora::base64_decode;
using nelvora::base64_encode;
using nelvora::Bytes;
using nelvora::to_bytes;

TEST(Base64, EncodesRfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64_encode(to_bytes(plain)), encoded);
        auto decoded = base64_decode(encoded);
        ASSERT_TRUE(decoded.has_value()) << encoded;
        EXPECT_EQ(as_text(*decoded), plain);
    }
    EXPECT_EQ(base64_encode(Bytes{0xfb, 0xff, 0xbf}), "+/+/");  // both extra symbols
}

TEST(Base64, RoundTripsEveryLengthUpTo40) {
    for (std::size_t n = 0; n <= 40; ++n) {
        Bytes data;
        // The byte pattern depends on n as well as i, so each length encodes different data; the
        // cast wraps each value into 0..255.
        for (std::size_t i = 0; i < n; ++i) data.push_back(static_cast<std::uint8_t>(i * 97 + n * 13));
        std::string text = base64_encode(data);
        // Each started group of three bytes becomes four symbols: n = 4 gives (4 + 2) / 3 * 4 = 8.
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        EXPECT_EQ(base64_decode(text), std::optional<Bytes>(data)) << n;
    }
}

TEST(Base64, DecodingIsStrict) {
    // The stray-bits cases set bits in the unused low part of the last data symbol; accepting them
    // would let two different texts decode to the same bytes.
    const std::pair<const char*, std::string> rejected[] = {
        {"line break inside", "AAEC\nAwQF"},
        {"line break at end", "AAECAwQF\n"},
        {"carriage return", "AAEC\r\nAwQF"},
        {"space", "AAEC AwQF"},
        {"leading space", " AAECAwQF"},
        {"tab", "AAEC\tAwQF"},
        {"missing padding (two)", "Zg"},
        {"missing padding (one)", "Zm8"},
        {"salt without padding", "AAECAwQFBgcICQoLDA0ODw"},
        {"surplus padding", "Zg==="},
        {"surplus padding group", "Zm9v===="},
        {"padding in the middle", "Zg==Zm9v"},
        {"three padding symbols", "Z==="},
        {"only padding", "===="},
        {"padding before data", "Zm=v"},
        {"url-safe minus", "-_8="},
        {"bad character", "Zm9*"},
        {"non-ASCII", "Zm\xC3\xA9"},
        {"NUL byte", std::string("Zm9v\0AAA", 8)},
        {"stray bits, two padding", "Zh=="},
        {"stray bits, one padding", "Zm9="},
        {"length 1", "Z"},
        {"length 5", "Zm9vY"},
    };
    for (const auto& [why, text] : rejected) {
        // Streaming the label names the case that the decoder let through.
        EXPECT_EQ(base64_decode(text), std::nullopt) << why;
    }
}

TEST(Base64, EmptyTextIsEmptyBytes) {
    auto decoded = base64_decode("");
    ASSERT_TRUE(decoded.has_value());
    // has_value is asserted first so an empty result is told apart from a rejection.
    EXPECT_TRUE(decoded->empty());
}
