#pragma once
// RSA key generation raced on several threads, for code that makes its key itself through
// OpenSSL's default RSA method (a library making its own certificate) and so cannot be handed
// one. The prime search takes 0.1 to 0.5 s at random; the first of several searches to finish
// is far less spread.

#include <openssl/types.h>

namespace nelvora {

// How many searches race by default: the hardware threads, at most 4.
unsigned rsa_keygen_workers();

// While one lives, every RSA key generated through OpenSSL's default RSA method (RSA_new, then
// RSA_generate_key_ex) is searched for on `workers` threads at once, the calling thread one of
// them, and the first key found is kept: still a fresh random key of OpenSSL's own making. The
// method that was the default is back once the last of them ends. Changes nothing with one
// worker or when the default is not OpenSSL's own (an engine or the application chose another).
class ParallelRsaKeygen {
public:
    explicit ParallelRsaKeygen(unsigned workers = rsa_keygen_workers());
    ~ParallelRsaKeygen();
    ParallelRsaKeygen(const ParallelRsaKeygen&) = delete;
    ParallelRsaKeygen& operator=(const ParallelRsaKeygen&) = delete;

    // Whether this one took part: the raced method was the default while it lived.
    bool active() const { return active_; }

private:
    bool active_ = false;
};

}  // namespace nelvora
