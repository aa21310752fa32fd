#include "peer/rsa_key_ahead.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <array>
#include <memory>
#include <thread>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace nelvora {
namespace {

struct RsaFree {
    void operator()(RSA* key) const { RSA_free(key); }
};
using RsaPtr = std::unique_ptr<RSA, RsaFree>;

// A key as the DTLS plug-in makes its own: RSA_new, then RSA_generate_key_ex.
RsaPtr generate(int bits) {
    RsaPtr key(RSA_new());
    std::unique_ptr<BIGNUM, decltype(&BN_free)> exponent(BN_new(), BN_free);
    if (!key || !exponent || !BN_set_word(exponent.get(), RSA_F4)) return nullptr;
    if (RSA_generate_key_ex(key.get(), bits, exponent.get(), nullptr) != 1) return nullptr;
    return key;
}

// The key searched for ahead is the one of three primes.
bool is_ahead_key(const RSA* key) { return RSA_get_multi_prime_extra_count(key) == 1; }

TEST(RsaKeyAhead, OneOfTwoGenerationsAtOnceTakesTheKeyAndTheOtherMakesItsOwn) {
    RsaKeyAhead ahead;
    ASSERT_TRUE(ahead.active());
    EXPECT_FALSE(ahead.taken());

    std::array<RsaPtr, 2> keys;
    {
        std::jthread other([&] { keys[1] = generate(2048); });
        keys[0] = generate(2048);
    }
    EXPECT_TRUE(ahead.taken());
    EXPECT_EQ(RSA_get_default_method(), RSA_PKCS1_OpenSSL());
    ASSERT_TRUE(keys[0] && keys[1]);
    EXPECT_NE(is_ahead_key(keys[0].get()), is_ahead_key(keys[1].get()));
    EXPECT_NE(BN_cmp(RSA_get0_n(keys[0].get()), RSA_get0_n(keys[1].get())), 0);
    for (const RsaPtr& key : keys) {
        EXPECT_EQ(RSA_bits(key.get()), 2048);
        EXPECT_EQ(RSA_check_key(key.get()), 1);  // every number copied, and consistent
        EXPECT_TRUE(BN_is_word(RSA_get0_e(key.get()), RSA_F4));
        // An ordinary key from here on: nothing of it depends on the method that made it.
        EXPECT_EQ(RSA_get_method(key.get()), RSA_PKCS1_OpenSSL());
        EXPECT_GE(RSA_security_bits(key.get()), 112);  // what a DTLS context at level 2 accepts
    }
}

TEST(RsaKeyAhead, OtherSizesAndGenerationsAfterItsEndMakeTheirOwn) {
    {
        RsaKeyAhead ahead;
        ASSERT_TRUE(ahead.active());
        EXPECT_FALSE(RsaKeyAhead().active());  // one at a time

        RsaPtr small = generate(1024);
        ASSERT_TRUE(small);
        EXPECT_EQ(RSA_bits(small.get()), 1024);
        EXPECT_FALSE(is_ahead_key(small.get()));
        EXPECT_FALSE(ahead.taken());
        EXPECT_NE(RSA_get_default_method(), RSA_PKCS1_OpenSSL());  // still waiting for its taker
    }  // ends with its key untaken, perhaps mid-search

    EXPECT_EQ(RSA_get_default_method(), RSA_PKCS1_OpenSSL());
    RsaPtr after = generate(1024);
    ASSERT_TRUE(after);
    EXPECT_EQ(RSA_check_key(after.get()), 1);

    RsaKeyAhead again;  // a new one starts afresh
    EXPECT_TRUE(again.active());
}

}  // namespace
}  // namespace nelvora

#pragma GCC diagnostic pop
