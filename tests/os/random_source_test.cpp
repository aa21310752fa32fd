/*
 * Tests fill_random against the kernel and fill_random_with against injected sources. An injected
 * source takes a buffer, a length and flags, and returns the byte count or -1 with errno set. That
 * lets the tests drive the retry loop and the fatal path directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "os/random_source.h"

using nelvora::os::fill_random;
using nelvora::os::fill_random_with;

namespace {

bool all_zero(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

TEST(FillRandom, FillsTheWholeBufferFromTheKernel) {
    // A null buffer with zero length must return without calling through to anything that touches
    // memory.
    fill_random(nullptr, 0);  // nothing to draw, nothing touched

    // Beyond getrandom's 32 MiB single-call limit, so the short-read loop runs for real.
    std::vector<std::uint8_t> big(40u << 20, 0);
    // Only the first and last 4 KiB are checked; a nonzero tail shows the loop kept going to the
    // end of the 40 MiB buffer.
    fill_random(big.data(), big.size());
    EXPECT_FALSE(all_zero(big.data(), 4096));
    EXPECT_FALSE(all_zero(big.data() + big.size() - 4096, 4096));

    std::uint8_t a[16] = {}, b[16] = {};
    fill_random(a, sizeof a);
    fill_random(b, sizeof b);
    // Two separate draws of 16 bytes must differ.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

TEST(FillRandom, RetriesInterruptedAndShortReads) {
    int calls = 0;
    std::uint8_t next = 1;
    // Odd-numbered calls fail with EINTR and even ones hand out at most three bytes, numbered on
    // from `next`. The flags must always be zero.
    auto flaky = [&](void* buf, std::size_t len, unsigned flags) -> long {
        EXPECT_EQ(flags, 0u);
        ++calls;
        if (calls % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        std::size_t n = std::min<std::size_t>(len, 3);  // at most three bytes per call
        auto* out = static_cast<std::uint8_t*>(buf);
        for (std::size_t i = 0; i < n; ++i) out[i] = next++;
        return static_cast<long>(n);
    };
    std::uint8_t out[10] = {};
    fill_random_with(flaky, out, sizeof out);
    // Bytes 1 to 10 in order show that each read continues exactly where the previous one stopped,
    // with nothing lost to the failed calls.
    for (std::size_t i = 0; i < sizeof out; ++i) EXPECT_EQ(out[i], i + 1);
    EXPECT_EQ(calls, 8);  // four interruptions, four reads of 3, 3, 3 and 1 bytes
}

TEST(FillRandomDeathTest, StopsWhenTheSourceFails) {
    // Any error other than EINTR must end the process with this message instead of returning an
    // unfilled buffer.
    auto failing = [](void*, std::size_t, unsigned) -> long {
        errno = ENOSYS;
        return -1;
    };
    std::uint8_t out[4];
    EXPECT_DEATH(fill_random_with(failing, out, sizeof out), "system random source unavailable");

    // A source that returns zero bytes is treated as failed too, rather than being retried
    // forever.
    auto silent = [](void*, std::size_t, unsigned) -> long { return 0; };
    EXPECT_DEATH(fill_random_with(silent, out, sizeof out), "system random source unavailable");
}
