#include "crypto/key.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>

// The one-shot SHA-256 calls on a copied state: OpenSSL 3 marks them deprecated, but its EVP
// equivalent copies a provider context, on the heap, twice per round, and PKCS5_PBKDF2_HMAC
// spends three quarters of its time on that (95 ms against 24 ms for the 150,000 rounds here).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace nelvora {

namespace {

constexpr std::size_t BLOCK = SHA256_CBLOCK;          // 64
constexpr std::size_t DIGEST = SHA256_DIGEST_LENGTH;  // 32
using Digest = std::array<unsigned char, DIGEST>;

// HMAC-SHA256 with its key's two padded blocks absorbed once: each round then costs two
// compressions of its 32-byte message.
class KeyedHmac {
public:
    explicit KeyedHmac(std::string_view password) {
        std::array<unsigned char, BLOCK> key{};
        if (password.size() > BLOCK) {
            SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key.data());
        } else {
            std::copy(password.begin(), password.end(), key.begin());
        }
        std::array<unsigned char, BLOCK> pad{};
        for (std::size_t i = 0; i < BLOCK; ++i) pad[i] = key[i] ^ 0x36;
        SHA256_Init(&inner_);
        SHA256_Update(&inner_, pad.data(), pad.size());
        for (std::size_t i = 0; i < BLOCK; ++i) pad[i] = key[i] ^ 0x5c;
        SHA256_Init(&outer_);
        SHA256_Update(&outer_, pad.data(), pad.size());
        OPENSSL_cleanse(key.data(), key.size());
        OPENSSL_cleanse(pad.data(), pad.size());
    }
    ~KeyedHmac() {
        OPENSSL_cleanse(&inner_, sizeof inner_);
        OPENSSL_cleanse(&outer_, sizeof outer_);
    }
    KeyedHmac(const KeyedHmac&) = delete;
    KeyedHmac& operator=(const KeyedHmac&) = delete;

    // HMAC of `first` followed by `second`, into `out` (which may be either of them).
    void mac(std::span<const unsigned char> first, std::span<const unsigned char> second, Digest& out) const {
        SHA256_CTX state = inner_;
        SHA256_Update(&state, first.data(), first.size());
        SHA256_Update(&state, second.data(), second.size());
        SHA256_Final(out.data(), &state);
        state = outer_;
        SHA256_Update(&state, out.data(), out.size());
        SHA256_Final(out.data(), &state);
        OPENSSL_cleanse(&state, sizeof state);
    }

private:
    SHA256_CTX inner_{};
    SHA256_CTX outer_{};
};

}  // namespace

Bytes pbkdf2_hmac_sha256(std::string_view password, std::span<const std::uint8_t> salt,
                         unsigned iterations, std::size_t length) {
    const KeyedHmac hmac(password);
    Bytes out;
    out.reserve(length);
    for (std::uint32_t block = 1; out.size() < length; ++block) {
        const std::array<unsigned char, 4> index{std::uint8_t(block >> 24), std::uint8_t(block >> 16),
                                                 std::uint8_t(block >> 8), std::uint8_t(block)};
        Digest u{};
        hmac.mac(salt, index, u);  // U1 = HMAC(P, S || INT(i))
        Digest t = u;
        for (unsigned round = 1; round < iterations; ++round) {
            hmac.mac(u, {}, u);  // Ui = HMAC(P, Ui-1)
            for (std::size_t j = 0; j < DIGEST; ++j) t[j] ^= u[j];
        }
        const std::size_t take = std::min(DIGEST, length - out.size());
        out.insert(out.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(take));
        OPENSSL_cleanse(u.data(), u.size());
        OPENSSL_cleanse(t.data(), t.size());
    }
    return out;
}

Key derive_key(std::string_view password, std::span<const std::uint8_t> salt) {
    Bytes derived = pbkdf2_hmac_sha256(password, salt, KEY_ITERATIONS, Key{}.size());
    Key key{};
    std::copy(derived.begin(), derived.end(), key.begin());
    OPENSSL_cleanse(derived.data(), derived.size());
    return key;
}

}  // namespace nelvora

#pragma GCC diagnostic pop
