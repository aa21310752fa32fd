#include "crypto/ct_eq.h"

namespace nelvora {

namespace {

// Hides the value from the optimiser, so it can neither turn the loop into an early exit
// nor the final test into a branch on partial results.
inline std::uint8_t barrier(std::uint8_t value) {
#if defined(__GNUC__) || defined(__clang__)
    __asm__ __volatile__("" : "+r"(value));
    return value;
#else
    volatile std::uint8_t hidden = value;
    return hidden;
#endif
}

}  // namespace

bool ct_eq(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference = barrier(static_cast<std::uint8_t>(difference | (a[i] ^ b[i])));
    }
    return barrier(difference) == 0;
}

bool ct_eq(std::string_view a, std::string_view b) {
    return ct_eq(std::span(reinterpret_cast<const std::uint8_t*>(a.data()), a.size()),
                 std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
}

}  // namespace nelvora
