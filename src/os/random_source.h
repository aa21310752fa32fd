#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace nelvora::os {

// Fills out[0..n) from the kernel's random source (getrandom, no flags). Nothing is cached.
// When the source fails, prints "system random source unavailable" on stderr and aborts.
void fill_random(std::uint8_t* out, std::size_t n);

// The system call behind fill_random, with getrandom's contract: bytes written, or -1 and errno.
using GetrandomCall = std::function<long(void* buf, std::size_t len, unsigned flags)>;

// fill_random over a given call, so tests can make it fail, interrupt it or cut its reads short.
void fill_random_with(const GetrandomCall& call, std::uint8_t* out, std::size_t n);

}  // namespace nelvora::os
