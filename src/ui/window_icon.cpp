// Drawn in code rather than shipped as a file, so the binary needs nothing beside it.

#include "ui/window_icon.h"

#include <algorithm>
#include <cmath>

namespace nelvora::ui {

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

constexpr Rgba TRANSPARENT{0, 0, 0, 0};
constexpr Rgba DARK{12, 18, 24, 255};
constexpr Rgba TEAL{0, 200, 150, 255};

Rgba icon_pixel(int x, int y) {
    // The centre lies between the four middle pixels.
    float dx = static_cast<float>(x) - 31.5f;
    float dy = static_cast<float>(y) - 31.5f;
    float ex = std::max(std::fabs(dx) - 20.0f, 0.0f);
    float ey = std::max(std::fabs(dy) - 20.0f, 0.0f);
    if (std::hypot(ex, ey) > 11.0f) return TRANSPARENT;
    bool screen = std::fabs(dx) < 19.0f && dy > -17.0f && dy < 9.0f;
    bool neck = std::fabs(dx) < 4.0f && dy >= 9.0f && dy < 17.0f;
    bool foot = std::fabs(dx) < 11.0f && dy >= 16.0f && dy < 20.0f;
    return (screen || neck || foot) ? DARK : TEAL;
}

}  // namespace

std::vector<std::uint8_t> window_icon() {
    std::vector<std::uint8_t> image;
    image.reserve(ICON_SIZE * ICON_SIZE * 4);
    for (int y = 0; y < ICON_SIZE; ++y) {
        for (int x = 0; x < ICON_SIZE; ++x) {
            Rgba pixel = icon_pixel(x, y);
            image.insert(image.end(), {pixel.r, pixel.g, pixel.b, pixel.a});
        }
    }
    return image;
}

}  // namespace nelvora::ui
