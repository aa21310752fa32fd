#include "peer/parallel_rsa_keygen.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The keys are made the way a library making its own certificate makes them: RSA_new, then
// RSA_generate_key_ex, both deprecated in OpenSSL 3.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace nelvora {
namespace {

struct RsaFree {
    void operator()(RSA* rsa) const { RSA_free(rsa); }
};
using RsaPtr = std::unique_ptr<RSA, RsaFree>;
struct BignumFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using BignumPtr = std::unique_ptr<BIGNUM, BignumFree>;

BignumPtr exponent(unsigned long value) {
    BignumPtr e(BN_new());
    BN_set_word(e.get(), value);
    return e;
}

struct SoundKeyCase {
    unsigned workers;
    int bits;
    int primes;
    unsigned long e;
};

class RacedKeys : public ::testing::TestWithParam<SoundKeyCase> {};

TEST_P(RacedKeys, AreSoundFreshAndOfTheAskedForShape) {
    const SoundKeyCase c = GetParam();
    BignumPtr e = exponent(c.e);
    std::vector<RsaPtr> keys;
    {
        ParallelRsaKeygen raced(c.workers);
        ASSERT_TRUE(raced.active());
        for (int i = 0; i < 2; ++i) {
            RsaPtr key(RSA_new());
            ASSERT_TRUE(key);
            ASSERT_NE(RSA_get_method(key.get()), RSA_PKCS1_OpenSSL()) << "new keys do not get the raced method";
            ASSERT_EQ(RSA_generate_multi_prime_key(key.get(), c.bits, c.primes, e.get(), nullptr), 1)
                << ERR_error_string(ERR_get_error(), nullptr);
            keys.push_back(std::move(key));
        }
    }
    for (const RsaPtr& key : keys) {
        EXPECT_EQ(RSA_check_key(key.get()), 1) << ERR_error_string(ERR_get_error(), nullptr);
        EXPECT_EQ(RSA_bits(key.get()), c.bits);
        EXPECT_EQ(RSA_get_multi_prime_extra_count(key.get()), c.primes - 2);
        EXPECT_EQ(BN_cmp(RSA_get0_e(key.get()), e.get()), 0);
        // What a key is for: a private operation the public key undoes.
        const unsigned char message[] = "raced";
        std::vector<unsigned char> signature(RSA_size(key.get())), recovered(RSA_size(key.get()));
        int signed_length = RSA_private_encrypt(sizeof message, message, signature.data(), key.get(),
                                                RSA_PKCS1_PADDING);
        ASSERT_GT(signed_length, 0);
        ASSERT_EQ(RSA_public_decrypt(signed_length, signature.data(), recovered.data(), key.get(),
                                     RSA_PKCS1_PADDING),
                  static_cast<int>(sizeof message));
        EXPECT_EQ(std::memcmp(recovered.data(), message, sizeof message), 0);
    }
    EXPECT_NE(BN_cmp(RSA_get0_n(keys[0].get()), RSA_get0_n(keys[1].get())), 0);
    EXPECT_EQ(RSA_get_default_method(), RSA_PKCS1_OpenSSL());
}

INSTANTIATE_TEST_SUITE_P(Shapes, RacedKeys,
                         ::testing::Values(SoundKeyCase{2, 2048, 2, RSA_F4}, SoundKeyCase{4, 2048, 2, RSA_F4},
                                           SoundKeyCase{4, 1024, 2, 3},
                                           // More primes than two are made the plain way.
                                           SoundKeyCase{4, 2048, 3, RSA_F4}),
                         [](const auto& info) {
                             const SoundKeyCase& c = info.param;
                             return "workers" + std::to_string(c.workers) + "_bits" + std::to_string(c.bits) +
                                    "_primes" + std::to_string(c.primes) + "_e" + std::to_string(c.e);
                         });

// A caller's own callback: which threads it ran on, and whether it lets the search go on.
struct Listener {
    bool go_on;
    std::thread::id caller = std::this_thread::get_id();
    int calls = 0;
    int calls_elsewhere = 0;
};

int listen(int, int, BN_GENCB* cb) {
    auto* listener = static_cast<Listener*>(BN_GENCB_get_arg(cb));
    ++(std::this_thread::get_id() == listener->caller ? listener->calls : listener->calls_elsewhere);
    return listener->go_on ? 1 : 0;
}

struct CallbackCase {
    int bits;
    bool go_on;
};

class RacedKeysCallback : public ::testing::TestWithParam<CallbackCase> {};

TEST_P(RacedKeysCallback, RunsOnTheCallersThreadAndItsStopEndsTheRace) {
    const CallbackCase c = GetParam();
    Listener listener{c.go_on};
    std::unique_ptr<BN_GENCB, decltype(&BN_GENCB_free)> cb(BN_GENCB_new(), BN_GENCB_free);
    BN_GENCB_set(cb.get(), listen, &listener);
    BignumPtr e = exponent(RSA_F4);
    ParallelRsaKeygen raced(4);
    ASSERT_TRUE(raced.active());
    RsaPtr key(RSA_new());
    ERR_clear_error();
    const int made = RSA_generate_key_ex(key.get(), c.bits, e.get(), cb.get());

    EXPECT_EQ(listener.calls_elsewhere, 0);
    if (c.go_on) {
        EXPECT_EQ(made, 1);
        EXPECT_EQ(RSA_check_key(key.get()), 1);
        // The searches the winner stopped leave nothing in the caller's error queue.
        EXPECT_EQ(ERR_peek_error(), 0u);
    } else {
        // Stopped at the first call: no key, whatever the other searches were doing. A large key
        // keeps them from finishing one before the caller's search first asks.
        EXPECT_EQ(made, 0);
        EXPECT_EQ(listener.calls, 1);
        EXPECT_EQ(RSA_get0_n(key.get()), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(GoOnOrStop, RacedKeysCallback,
                         ::testing::Values(CallbackCase{2048, true}, CallbackCase{4096, false}),
                         [](const auto& info) { return info.param.go_on ? "GoesOn" : "Stops"; });

TEST(RacedKeysFailure, EverySearchFailingFailsLikeOpenSsl) {
    BignumPtr e = exponent(RSA_F4);
    ParallelRsaKeygen raced(4);
    ASSERT_TRUE(raced.active());
    RsaPtr key(RSA_new());
    ERR_clear_error();
    // Below OpenSSL's smallest modulus: every search refuses it.
    EXPECT_EQ(RSA_generate_key_ex(key.get(), 256, e.get(), nullptr), 0);
    EXPECT_NE(ERR_peek_error(), 0u);
    EXPECT_EQ(RSA_get0_n(key.get()), nullptr);
}

TEST(ParallelRsaKeygenInstall, PutsTheDefaultBackAndLeavesOtherMethodsAlone) {
    ASSERT_EQ(RSA_get_default_method(), RSA_PKCS1_OpenSSL());
    {
        // One worker has nothing to race.
        ParallelRsaKeygen single(1);
        EXPECT_FALSE(single.active());
        EXPECT_EQ(RSA_get_default_method(), RSA_PKCS1_OpenSSL());
    }
    {
        // Overlapping holders, ended out of order: the default comes back only after the last.
        auto first = std::make_unique<ParallelRsaKeygen>(2);
        const RSA_METHOD* raced = RSA_get_default_method();
        EXPECT_NE(raced, RSA_PKCS1_OpenSSL());
        auto second = std::make_unique<ParallelRsaKeygen>(3);
        first.reset();
        EXPECT_EQ(RSA_get_default_method(), raced);
        second.reset();
        EXPECT_EQ(RSA_get_default_method(), RSA_PKCS1_OpenSSL());
    }
    {
        // Another default, chosen by someone else, stays.
        std::unique_ptr<RSA_METHOD, decltype(&RSA_meth_free)> other(RSA_meth_dup(RSA_PKCS1_OpenSSL()),
                                                                    RSA_meth_free);
        RSA_set_default_method(other.get());
        {
            ParallelRsaKeygen raced(4);
            EXPECT_FALSE(raced.active());
            EXPECT_EQ(RSA_get_default_method(), other.get());
        }
        EXPECT_EQ(RSA_get_default_method(), other.get());
        RSA_set_default_method(RSA_PKCS1_OpenSSL());
    }
}

}  // namespace
}  // namespace nelvora

#pragma GCC diagnostic pop
