#include "peer/parallel_rsa_keygen.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "crypto/thread_end.h"

// RSA_METHOD is the only hook into a key generation that other code starts; OpenSSL 3 keeps it
// but marks it deprecated, and so everything around it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace nelvora {

namespace {

constexpr unsigned MAX_WORKERS = 4;

// How many searches a raced key generation runs; set by the latest ParallelRsaKeygen.
std::atomic<unsigned> race_width{1};

// One raced generation: the searches stop once one has its key or the caller gave up.
struct Race {
    std::atomic<bool> over{false};
    std::mutex lock;
    RSA* winner = nullptr;
};

struct Search {
    Race* race;
    BN_GENCB* caller;  // the caller's own callback, only on the caller's thread
};

int on_progress(int a, int b, BN_GENCB* cb) {
    auto* search = static_cast<Search*>(BN_GENCB_get_arg(cb));
    if (search->race->over.load(std::memory_order_relaxed)) return 0;
    if (search->caller && !BN_GENCB_call(search->caller, a, b)) {
        search->race->over.store(true, std::memory_order_relaxed);
        return 0;
    }
    return 1;
}

// One search with OpenSSL's own method (not the raced one: no recursion); a found key becomes
// the winner unless another was first.
void run_search(Race& race, int bits, const BIGNUM* e, BN_GENCB* caller) {
    Search search{&race, caller};
    RSA* key = RSA_new();
    BIGNUM* exponent = BN_dup(e);
    BN_GENCB* cb = BN_GENCB_new();
    if (key && exponent && cb && RSA_set_method(key, RSA_PKCS1_OpenSSL())) {
        BN_GENCB_set(cb, on_progress, &search);
        if (RSA_generate_key_ex(key, bits, exponent, cb) == 1) {
            std::lock_guard hold(race.lock);
            if (!race.winner) {
                race.winner = key;
                key = nullptr;
                race.over.store(true, std::memory_order_relaxed);
            }
        }
    }
    BN_GENCB_free(cb);
    BN_free(exponent);
    RSA_free(key);
}

BIGNUM* copy_number(const BIGNUM* from, bool secret) {
    BIGNUM* to = secret ? BN_secure_new() : BN_new();
    if (to && !BN_copy(to, from)) {
        BN_clear_free(to);
        return nullptr;
    }
    return to;
}

// Puts the winner's numbers into the caller's key; false (the key unchanged) without memory.
bool adopt_key(RSA* into, const RSA* from) {
    const BIGNUM *n, *e, *d, *p, *q, *dmp1, *dmq1, *iqmp;
    RSA_get0_key(from, &n, &e, &d);
    RSA_get0_factors(from, &p, &q);
    RSA_get0_crt_params(from, &dmp1, &dmq1, &iqmp);
    const std::array<const BIGNUM*, 8> source{n, e, d, p, q, dmp1, dmq1, iqmp};
    std::array<BIGNUM*, 8> copy{};
    bool complete = true;
    for (std::size_t i = 0; i < copy.size(); ++i) {
        copy[i] = source[i] ? copy_number(source[i], i >= 2) : nullptr;
        complete = complete && copy[i];
    }
    if (!complete) {
        for (BIGNUM* number : copy) BN_clear_free(number);
        return false;
    }
    RSA_set0_key(into, copy[0], copy[1], copy[2]);
    RSA_set0_factors(into, copy[3], copy[4]);
    RSA_set0_crt_params(into, copy[5], copy[6], copy[7]);
    return true;
}

// The searches beside the caller's thread; as many as could be started.
std::vector<std::jthread> start_helpers(unsigned count, Race& race, int bits, const BIGNUM* e) {
    std::vector<std::jthread> helpers;
    try {
        helpers.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            helpers.emplace_back([&race, bits, e] {
                run_search(race, bits, e, nullptr);
                release_thread_crypto();
            });
        }
    } catch (...) {
        // Fewer threads only make the race narrower; the caller's own search still runs.
    }
    return helpers;
}

// Returns 1 with the first key found, 0 when every search failed or the caller's callback
// stopped them, as OpenSSL's own generation does.
int race_keygen(RSA* rsa, int bits, BIGNUM* e, BN_GENCB* caller) {
    Race race;
    ERR_set_mark();
    {
        std::vector<std::jthread> helpers = start_helpers(race_width.load() - 1, race, bits, e);
        run_search(race, bits, e, caller);
    }  // the helpers are joined here
    if (!race.winner) {
        ERR_clear_last_mark();
        return 0;
    }
    // The caller's own search may have been stopped by the winner: not an error of its call.
    ERR_pop_to_mark();
    const bool adopted = adopt_key(rsa, race.winner);
    RSA_free(race.winner);
    return adopted ? 1 : 0;
}

int multi_prime_keygen(RSA* rsa, int bits, int primes, BIGNUM* e, BN_GENCB* cb) {
    if (primes != 2) {
        // Keys of more primes are rare enough to make the plain way.
        if (!RSA_set_method(rsa, RSA_PKCS1_OpenSSL())) return 0;
        return RSA_generate_multi_prime_key(rsa, bits, primes, e, cb);
    }
    return race_keygen(rsa, bits, e, cb);
}

// Like OpenSSL's own method in everything but key generation. It is never freed: every key made
// while it was the default keeps pointing at it.
const RSA_METHOD* raced_method() {
    static const RSA_METHOD* method = [] {
        RSA_METHOD* made = RSA_meth_dup(RSA_PKCS1_OpenSSL());
        if (made && RSA_meth_set1_name(made, "OpenSSL PKCS#1 RSA, raced key generation") &&
            RSA_meth_set_keygen(made, race_keygen) &&
            RSA_meth_set_multi_prime_keygen(made, multi_prime_keygen)) {
            return static_cast<const RSA_METHOD*>(made);
        }
        RSA_meth_free(made);
        return static_cast<const RSA_METHOD*>(nullptr);
    }();
    return method;
}

// Which ParallelRsaKeygen objects live, and the default they replaced.
struct Installation {
    std::mutex lock;
    unsigned holders = 0;
    const RSA_METHOD* previous = nullptr;
};

Installation& installation() {
    static Installation state;
    return state;
}

}  // namespace

unsigned rsa_keygen_workers() { return std::clamp(std::thread::hardware_concurrency(), 1u, MAX_WORKERS); }

ParallelRsaKeygen::ParallelRsaKeygen(unsigned workers) {
    if (workers <= 1) return;
    Installation& state = installation();
    std::lock_guard hold(state.lock);
    const RSA_METHOD* method = raced_method();
    if (!method) return;
    if (state.holders == 0) {
        if (RSA_get_default_method() != RSA_PKCS1_OpenSSL()) return;
        state.previous = RSA_get_default_method();
        // Threads making an RSA object meanwhile read the default without a lock; they get either
        // method, and both behave the same apart from the speed of key generation.
        RSA_set_default_method(method);
    }
    ++state.holders;
    race_width.store(std::min(workers, MAX_WORKERS));
    active_ = true;
}

ParallelRsaKeygen::~ParallelRsaKeygen() {
    if (!active_) return;
    Installation& state = installation();
    std::lock_guard hold(state.lock);
    if (--state.holders == 0) RSA_set_default_method(state.previous);
}

}  // namespace nelvora

#pragma GCC diagnostic pop
