/*
 * Makes a self-signed certificate in three steps. First a fresh P-256 key. Then fill_certificate
 * sets the version, a random serial, the validity window, the subject CN, an issuer equal to the
 * subject, and the public key, and signs with SHA-256. Finally pem_text writes the certificate and
 * key into one memory BIO. Each step reports failure as false or an Error, and the owning handles
 * free the key, certificate, serial and BIO on every path.
 */
#include "crypto/self_signed_certificate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>

#include "crypto/openssl_ptr.h"

namespace nelvora {

namespace {

constexpr long HOUR_SECONDS = 3600;
constexpr long DAY_SECONDS = 24 * HOUR_SECONDS;

// 63 random bits: positive, and no two runs share a serial in practice.
bool set_random_serial(X509* cert) {
    BignumPtr serial(BN_new());
    if (!serial || !BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY)) return false;
    // The value is written into the certificate's own serial field, so no separate ASN.1 integer
    // is left to free.
    return BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr;
}

bool fill_certificate(X509* cert, EVP_PKEY* key, const std::string& common_name, int days) {
    if (!X509_set_version(cert, X509_VERSION_3) || !set_random_serial(cert)) return false;
    // An hour back, so a far side whose clock runs a little behind still takes it.
    if (!X509_gmtime_adj(X509_getm_notBefore(cert), -HOUR_SECONDS)) return false;
    // With the default 30 days, notAfter is 30 × 86400 = 2,592,000 seconds from now.
    if (!X509_gmtime_adj(X509_getm_notAfter(cert), days * DAY_SECONDS)) return false;
    X509_NAME* name = X509_get_subject_name(cert);
    const auto* cn = reinterpret_cast<const unsigned char*>(common_name.c_str());
    // A length of -1 takes the name up to its terminating null, and a location of -1 appends the
    // entry.
    if (!X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, cn, -1, -1, 0)) return false;
    // Reusing the subject name as issuer is what makes the certificate self-signed.
    if (!X509_set_issuer_name(cert, name) || !X509_set_pubkey(cert, key)) return false;
    return X509_sign(cert, key, EVP_sha256()) > 0;
}

Result<std::string> pem_text(X509* cert, EVP_PKEY* key) {
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out) return Error("out of memory");
    if (!PEM_write_bio_X509(out.get(), cert)) return Error("could not write the certificate");
    // The null cipher and password arguments write the private key unencrypted.
    if (!PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) {
        return Error("could not write the private key");
    }
    char* data = nullptr;
    long length = BIO_get_mem_data(out.get(), &data);
    if (length <= 0 || !data) return Error("could not write the certificate");
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

Result<std::string> make_self_signed_certificate(const std::string& common_name, int days) {
    PkeyPtr key(EVP_EC_gen("P-256"));
    if (!key) return Error("could not make an ECDSA P-256 key");
    X509Ptr cert(X509_new());
    if (!cert || !fill_certificate(cert.get(), key.get(), common_name, days)) {
        return Error("could not make a self-signed certificate");
    }
    return pem_text(cert.get(), key.get());
}

}  // namespace nelvora
