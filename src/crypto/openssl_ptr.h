/*
 * Each deleter calls the matching OpenSSL free function, so these unique_ptr types release their
 * object on every exit path, early error returns included. OpensslBytes is for buffers OpenSSL
 * allocated, which go back through OPENSSL_free.
 */
#pragma once
// Owning handles for the OpenSSL objects the certificate code makes and reads.

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace nelvora {

namespace detail {
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct OpensslFree {
    void operator()(unsigned char* p) const { OPENSSL_free(p); }
};
}  // namespace detail

using BioPtr = std::unique_ptr<BIO, detail::BioFree>;
using X509Ptr = std::unique_ptr<X509, detail::X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, detail::PkeyFree>;
using BignumPtr = std::unique_ptr<BIGNUM, detail::BnFree>;
using OpensslBytes = std::unique_ptr<unsigned char, detail::OpensslFree>;

}  // namespace nelvora
