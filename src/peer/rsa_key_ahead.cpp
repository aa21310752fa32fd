#include "peer/rsa_key_ahead.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/rsa.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "crypto/openssl_ptr.h"
#include "crypto/thread_end.h"

// RSA_METHOD is the only hook into a key generation that other code starts; OpenSSL 3 keeps it
// but marks it deprecated, and so everything around it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace nelvora {

namespace {

constexpr int KEY_BITS = 2048;
// Three primes of a third of the modulus each: OpenSSL finds them in about a quarter of the time
// its FIPS 186-4 search takes for two (0.1 s against 0.4 s, median, on a loaded machine), for a
// modulus as large. OpenSSL itself allows three at this size.
constexpr int KEY_PRIMES = 3;
constexpr std::size_t EXTRA_PRIMES = KEY_PRIMES - 2;
// The first of four searches to finish has the key about 70 ms after the start on a loaded
// machine, before a first offer arrives (two: 65 to 160 ms); each search is a thread's work
// of about that long, once.
constexpr unsigned MAX_SEARCHES = 4;

struct RsaFree {
    void operator()(RSA* key) const { RSA_free(key); }
};
using RsaPtr = std::unique_ptr<RSA, RsaFree>;

}  // namespace

struct RsaKeyAhead::State {
    std::atomic<bool> over{false};  // a key was found or the search stopped: the others give up
    std::mutex lock;
    std::condition_variable changed;
    RsaPtr key;            // found and not yet taken
    unsigned running = 0;  // searches not yet ended
    bool taken = false;
    bool closed = false;
    std::mutex join_lock;
    std::vector<std::thread> searches;

    void join() {
        std::vector<std::thread> ended;
        {
            std::lock_guard hold(join_lock);
            ended.swap(searches);
        }
        for (std::thread& search : ended) search.join();
    }
};

namespace {

// The state whose key the default method hands out, and the default it replaced.
struct Installation {
    std::mutex lock;
    std::shared_ptr<RsaKeyAhead::State> state;
    const RSA_METHOD* previous = nullptr;
};

Installation& installation() {
    static Installation installed;
    return installed;
}

void uninstall(const std::shared_ptr<RsaKeyAhead::State>& state) {
    Installation& installed = installation();
    std::lock_guard hold(installed.lock);
    if (installed.state != state) return;
    // Threads making an RSA object meanwhile read the default without a lock; they get either
    // method, and both behave the same apart from key generation.
    RSA_set_default_method(installed.previous);
    installed.state.reset();
}

int on_progress(int, int, BN_GENCB* cb) {
    return static_cast<RsaKeyAhead::State*>(BN_GENCB_get_arg(cb))->over.load(std::memory_order_relaxed) ? 0 : 1;
}

void run_search(RsaKeyAhead::State& state) {
    RsaPtr key(RSA_new());
    BignumPtr exponent(BN_new());
    BN_GENCB* cb = BN_GENCB_new();
    bool found = false;
    // OpenSSL's own method, not the default: that may be the one waiting for this search.
    if (key && exponent && cb && BN_set_word(exponent.get(), RSA_F4) && RSA_set_method(key.get(), RSA_PKCS1_OpenSSL())) {
        BN_GENCB_set(cb, on_progress, &state);
        found = RSA_generate_multi_prime_key(key.get(), KEY_BITS, KEY_PRIMES, exponent.get(), cb) == 1;
    }
    BN_GENCB_free(cb);
    {
        std::lock_guard hold(state.lock);
        if (found && !state.key && !state.taken && !state.closed) {
            state.key = std::move(key);
            state.over.store(true, std::memory_order_relaxed);
        }
        --state.running;
    }
    state.changed.notify_all();
    key.reset();
    exponent.reset();
    ERR_clear_error();  // a search the winner stopped fails, on its own thread only
    release_thread_crypto();
}

// Waits for the installed search; its key, or none when there is no search, it failed or the
// key is gone. Either way the default method is OpenSSL's own again.
RsaPtr take_key() {
    std::shared_ptr<RsaKeyAhead::State> state;
    {
        Installation& installed = installation();
        std::lock_guard hold(installed.lock);
        state = installed.state;
    }
    if (!state) return nullptr;
    RsaPtr key;
    {
        std::unique_lock hold(state->lock);
        state->changed.wait(hold, [&] { return state->key || state->running == 0 || state->closed; });
        if (state->key) {
            key = std::move(state->key);
            state->taken = true;
        }
    }
    uninstall(state);
    state->join();  // the winner has ended, the others stop at their next step
    return key;
}

BIGNUM* copy_number(const BIGNUM* from) { return from ? BN_dup(from) : nullptr; }

// Puts the numbers of `from` into `into`; false when memory ran out.
bool adopt_key(RSA* into, const RSA* from) {
    const BIGNUM *n, *e, *d, *p, *q, *dmp1, *dmq1, *iqmp;
    RSA_get0_key(from, &n, &e, &d);
    RSA_get0_factors(from, &p, &q);
    RSA_get0_crt_params(from, &dmp1, &dmq1, &iqmp);
    std::array<const BIGNUM*, EXTRA_PRIMES> primes{}, exps{}, coeffs{};
    if (RSA_get_multi_prime_extra_count(from) != int(EXTRA_PRIMES) || !RSA_get0_multi_prime_factors(from, primes.data()) ||
        !RSA_get0_multi_prime_crt_params(from, exps.data(), coeffs.data())) {
        return false;
    }
    std::array<BIGNUM*, 8> main{copy_number(n),    copy_number(e),    copy_number(d),   copy_number(p),
                                copy_number(q),    copy_number(dmp1), copy_number(dmq1), copy_number(iqmp)};
    std::array<BIGNUM*, EXTRA_PRIMES> extra_primes{}, extra_exps{}, extra_coeffs{};
    for (std::size_t i = 0; i < EXTRA_PRIMES; ++i) {
        extra_primes[i] = copy_number(primes[i]);
        extra_exps[i] = copy_number(exps[i]);
        extra_coeffs[i] = copy_number(coeffs[i]);
    }
    auto copied = [](const auto& numbers) { return std::ranges::none_of(numbers, [](BIGNUM* x) { return !x; }); };
    auto free_all = [](auto& numbers) {
        for (BIGNUM*& x : numbers) BN_clear_free(std::exchange(x, nullptr));
    };
    if (!copied(main) || !copied(extra_primes) || !copied(extra_exps) || !copied(extra_coeffs)) {
        free_all(main), free_all(extra_primes), free_all(extra_exps), free_all(extra_coeffs);
        return false;
    }
    // Each set0 takes its numbers, none fails with all of them given.
    RSA_set0_key(into, main[0], main[1], main[2]);
    RSA_set0_factors(into, main[3], main[4]);
    RSA_set0_crt_params(into, main[5], main[6], main[7]);
    if (!RSA_set0_multi_prime_params(into, extra_primes.data(), extra_exps.data(), extra_coeffs.data(),
                                     int(EXTRA_PRIMES))) {
        free_all(extra_primes), free_all(extra_exps), free_all(extra_coeffs);
        return false;
    }
    return true;
}

int keygen(RSA* rsa, int bits, int primes, BIGNUM* e, BN_GENCB* cb) {
    // From here on an ordinary OpenSSL key, whatever it is filled with.
    if (!RSA_set_method(rsa, RSA_PKCS1_OpenSSL())) return 0;
    if (bits == KEY_BITS && primes == 2 && BN_is_word(e, RSA_F4)) {
        if (RsaPtr key = take_key(); key && adopt_key(rsa, key.get())) return 1;
    }
    return RSA_generate_multi_prime_key(rsa, bits, primes, e, cb);
}

// Like OpenSSL's own method in everything but key generation, so an RSA object someone else makes
// while it is the default (a server certificate read meanwhile) works as ever. Never freed: such
// an object keeps pointing at it.
const RSA_METHOD* ahead_method() {
    static const RSA_METHOD* method = [] {
        RSA_METHOD* made = RSA_meth_dup(RSA_PKCS1_OpenSSL());
        if (made && RSA_meth_set1_name(made, "OpenSSL PKCS#1 RSA, key searched for ahead") &&
            RSA_meth_set_multi_prime_keygen(made, keygen)) {
            return static_cast<const RSA_METHOD*>(made);
        }
        RSA_meth_free(made);
        return static_cast<const RSA_METHOD*>(nullptr);
    }();
    return method;
}

}  // namespace

RsaKeyAhead::RsaKeyAhead() {
    const RSA_METHOD* method = ahead_method();
    if (!method) return;
    Installation& installed = installation();
    std::lock_guard hold(installed.lock);
    if (installed.state || RSA_get_default_method() != RSA_PKCS1_OpenSSL()) return;
    auto state = std::make_shared<State>();
    const unsigned searches = std::clamp(std::thread::hardware_concurrency(), 1u, MAX_SEARCHES);
    {
        std::lock_guard started(state->join_lock);
        state->searches.reserve(searches);
        state->running = searches;  // before any starts: each counts itself out as it ends
        for (unsigned i = 0; i < searches; ++i) {
            try {
                std::thread& search = state->searches.emplace_back([raw = state.get()] { run_search(*raw); });
                pthread_setname_np(search.native_handle(), "key-ahead");
            } catch (const std::system_error&) {
                // Fewer searches only make the first key later.
                std::lock_guard counted(state->lock);
                state->running -= searches - i;
                break;
            }
        }
        if (state->searches.empty()) return;
    }
    installed.previous = RSA_get_default_method();
    installed.state = state;
    RSA_set_default_method(method);
    state_ = std::move(state);
}

RsaKeyAhead::~RsaKeyAhead() {
    if (!state_) return;
    {
        std::lock_guard hold(state_->lock);
        state_->closed = true;
        state_->over.store(true, std::memory_order_relaxed);
    }
    state_->changed.notify_all();
    uninstall(state_);
    state_->join();
}

bool RsaKeyAhead::taken() const {
    if (!state_) return false;
    std::lock_guard hold(state_->lock);
    return state_->taken;
}

}  // namespace nelvora

#pragma GCC diagnostic pop
