/*
 * Wraps an OpenSSL EVP digest context for SHA-256 behind a private state: construction initialises
 * it, add feeds bytes, and finish writes out the 32 bytes. Every OpenSSL failure aborts the
 * process through unavailable instead of returning an error.
 */
#include "update/sha256_stream.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace nelvora {

namespace {

[[noreturn]] void unavailable() {
    std::fputs("SHA-256 unavailable\n", stderr);
    std::abort();
}

}  // namespace

struct Sha256Stream::State {
    // EVP_MD_CTX_new can return null; the constructor checks for it before any use.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
    if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) unavailable();
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(std::span<const char> piece) {
    if (EVP_DigestUpdate(state_->ctx, piece.data(), piece.size()) != 1) unavailable();
}

std::array<std::uint8_t, 32> Sha256Stream::finish() {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    // Anything other than 32 written bytes is treated like a failed call.
    if (EVP_DigestFinal_ex(state_->ctx, digest.data(), &length) != 1 || length != digest.size()) unavailable();
    return digest;
}

}  // namespace nelvora
