#include "crypto/key.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace nelvora {

Bytes pbkdf2_hmac_sha256(std::string_view password, std::span<const std::uint8_t> salt,
                         unsigned iterations, std::size_t length) {
    // OpenSSL may refuse null pointers even with zero lengths; the empty password and salt are valid.
    static const char no_password[1] = {0};
    static const unsigned char no_salt[1] = {0};
    Bytes out(length);
    int ok = PKCS5_PBKDF2_HMAC(password.empty() ? no_password : password.data(),
                               static_cast<int>(password.size()),
                               salt.empty() ? no_salt : salt.data(), static_cast<int>(salt.size()),
                               static_cast<int>(iterations), EVP_sha256(),
                               static_cast<int>(out.size()), out.data());
    if (ok != 1) {
        // Only a broken crypto library gets here; a wrong key must never come out instead.
        std::fputs("PBKDF2-HMAC-SHA256 unavailable\n", stderr);
        std::abort();
    }
    return out;
}

Key derive_key(std::string_view password, std::span<const std::uint8_t> salt) {
    Bytes derived = pbkdf2_hmac_sha256(password, salt, KEY_ITERATIONS, Key{}.size());
    Key key{};
    std::copy(derived.begin(), derived.end(), key.begin());
    return key;
}

}  // namespace nelvora
