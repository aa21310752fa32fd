/*
 * Prints the message, then aborts without unwinding or running exit handlers.
 */
#include "core/invariant.h"

#include <cstdio>
#include <cstdlib>

namespace nelvora {

void broken_invariant(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace nelvora
