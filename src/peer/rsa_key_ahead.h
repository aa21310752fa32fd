#pragma once
// An RSA key searched for ahead of need, for code that makes one itself through OpenSSL's
// default RSA method and so cannot be handed one. GStreamer's DTLS plug-in makes an RSA-2048
// certificate when its first element is created, though every peer then takes ours: a prime
// search of 0.1 to 0.7 s on a busy machine, which a first answer would wait for.

#include <memory>

namespace nelvora {

// While one lives, the first generation of a 2048-bit key with exponent 65537 through OpenSSL's
// default RSA method (RSA_new, then RSA_generate_key_ex) takes the key this one searches for,
// waiting for the search if it is not over; the default method is then OpenSSL's own again and
// every later generation makes its own key. The search starts at once, on threads of its own,
// and needs nothing but OpenSSL: made before GStreamer starts, it is over before a first
// session makes its first DTLS element. Changes nothing when the default method is not
// OpenSSL's own (an engine or the application chose another) or while another one lives.
class RsaKeyAhead {
public:
    RsaKeyAhead();
    // Stops a search still on and joins its threads; a generation waiting for it makes its own.
    ~RsaKeyAhead();
    RsaKeyAhead(const RsaKeyAhead&) = delete;
    RsaKeyAhead& operator=(const RsaKeyAhead&) = delete;

    // Whether the default method hands out this one's key.
    bool active() const { return state_ != nullptr; }
    // Whether a generation took it.
    bool taken() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace nelvora
