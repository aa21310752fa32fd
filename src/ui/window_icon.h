#pragma once
// The window's 64 × 64 icon: a dark monitor on a teal rounded square.

#include <cstdint>
#include <vector>

namespace nelvora::ui {

inline constexpr int ICON_SIZE = 64;

// Rows from the top, four bytes per pixel: R, G, B, A.
std::vector<std::uint8_t> window_icon();

}  // namespace nelvora::ui
