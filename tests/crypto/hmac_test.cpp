/*
 * Checks hmac_sha256 against published known-answer vectors and against an empty key with an empty
 * message, comparing the lower-case hex of each result.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/bytes.h"
#include "crypto/hex.h"
#include "crypto/hmac.h"

using nelvora::Bytes;
using nelvora::hex_lower;
using nelvora::hmac_sha256;
using nelvora::to_bytes;

TEST(HmacSha256, MatchesRfc4231AndEmptyInputs) {
    struct Case {
        Bytes key;
        Bytes message;
        const char* expected_hex;
    };
    const Case cases[] = {
        {Bytes(20, 0x0b), to_bytes("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {to_bytes("Jefe"), to_bytes("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        // A key longer than the block is hashed first.
        {Bytes(131, 0xaa), to_bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {{}, {}, "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const Case& c : cases) {
        // The expected strings are lower case, so hex_lower must emit lower-case digits for them
        // to match.
        EXPECT_EQ(hex_lower(hmac_sha256(c.key, c.message)), c.expected_hex);
    }
}
