#include "platform/pointer_mapping.h"

#include <cmath>

namespace nelvora::platform {

std::uint16_t absolute_coordinate(double fraction) {
    if (fraction > 1) return 65535;
    if (std::isnan(fraction) || fraction <= 0) return 0;
    return static_cast<std::uint16_t>(std::round(fraction * 65535));
}

int root_pixel(std::uint16_t absolute, int extent) {
    if (extent <= 1) return 0;
    // Integer rounding, halves up: exact where a double quotient could land just below a half.
    const std::int64_t scaled = static_cast<std::int64_t>(absolute) * (extent - 1);
    return static_cast<int>((2 * scaled + 65535) / (2 * 65535));
}

unsigned x_button_for(std::uint8_t button) {
    switch (button) {
        case 0: return 1;
        case 1: return 2;
        default: return 3;
    }
}

}  // namespace nelvora::platform
