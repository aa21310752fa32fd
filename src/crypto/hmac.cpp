#include "crypto/hmac.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstdlib>

namespace nelvora {

namespace {

// OpenSSL may refuse a null pointer even with a zero length, so empty inputs point here.
const std::uint8_t empty_input[1] = {0};

const std::uint8_t* non_null(std::span<const std::uint8_t> data) {
    return data.empty() ? empty_input : data.data();
}

}  // namespace

Mac hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    Mac mac{};
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), non_null(key), static_cast<int>(key.size()), non_null(message),
             message.size(), mac.data(), &length) == nullptr ||
        length != mac.size()) {
        // Only a broken crypto library gets here; a wrong proof must never come out instead.
        std::fputs("HMAC-SHA256 unavailable\n", stderr);
        std::abort();
    }
    return mac;
}

}  // namespace nelvora
