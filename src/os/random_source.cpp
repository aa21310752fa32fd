/*
 * Fills a buffer from getrandom through a call that can be swapped out. It loops over short reads
 * and retries after EINTR; any other failure prints a message and aborts, so a caller never
 * returns with a partly filled buffer.
 */
#include "os/random_source.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace nelvora::os {

namespace {

[[noreturn]] void source_unavailable() {
    std::fputs("system random source unavailable\n", stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

void fill_random_with(const GetrandomCall& call, std::uint8_t* out, std::size_t n) {
    std::size_t filled = 0;
    while (filled < n) {
        long got = call(out + filled, n - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            source_unavailable();
        }
        // A zero or oversized answer would loop forever or overrun: treat it as a broken source.
        if (got == 0 || static_cast<std::size_t>(got) > n - filled) source_unavailable();
        filled += static_cast<std::size_t>(got);
    }
}

void fill_random(std::uint8_t* out, std::size_t n) {
    // Static, so the std::function is built only once.
    static const GetrandomCall system_call = [](void* buf, std::size_t len, unsigned flags) {
        return static_cast<long>(::getrandom(buf, len, flags));
    };
    fill_random_with(system_call, out, n);
}

}  // namespace nelvora::os
