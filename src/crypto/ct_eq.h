#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace nelvora {

// Equality of two byte strings in time that depends only on their lengths: different lengths
// are unequal at once; otherwise every byte pair is compared, with no data-dependent branch.
bool ct_eq(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
bool ct_eq(std::string_view a, std::string_view b);

}  // namespace nelvora
