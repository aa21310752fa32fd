/*
 * Hands the calling thread's OpenSSL state back through OPENSSL_thread_stop.
 */
#include "crypto/thread_end.h"

#include <openssl/crypto.h>

namespace nelvora {

void release_thread_crypto() { OPENSSL_thread_stop(); }

}  // namespace nelvora
