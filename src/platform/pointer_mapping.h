#pragma once
// Where a pointer message lands and which button it names, on the host's screen.

#include <cstdint>

namespace nelvora::platform {

// A fraction of the remote picture as an absolute coordinate 0..65535: above 1 gives 65535,
// NaN or not above 0 gives 0, anything else v·65535 rounded half away from zero.
std::uint16_t absolute_coordinate(double fraction);

// An absolute coordinate onto a root window `extent` pixels wide (or high): round(a·(extent−1)/65535).
int root_pixel(std::uint16_t absolute, int extent);

// The controller's button (0 primary, 1 middle, 2 and up secondary) as an X button: 1, 2 or 3.
unsigned x_button_for(std::uint8_t button);

}  // namespace nelvora::platform
