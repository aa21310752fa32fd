#pragma once
// Wheel messages as X wheel clicks: one click per 120 units, the rest kept for the next message.

#include <cstdint>
#include <vector>

namespace nelvora::platform {

// One message's wheel amounts in 1/120 notches: vertical positive is up, horizontal positive is right.
struct WheelData {
    std::int32_t vertical = 0;    // dy · −120
    std::int32_t horizontal = 0;  // dx · 120
    bool operator==(const WheelData&) const = default;
};

// Both products cut toward zero and held within the signed 32-bit range; NaN gives 0.
WheelData wheel_mouse_data(double dx, double dy);

// Presses and releases of one X wheel button: 4 up, 5 down, 6 left, 7 right.
struct WheelClicks {
    unsigned button = 0;
    unsigned count = 0;
    bool operator==(const WheelClicks&) const = default;
};

// So many clicks are sent at most per axis and message; a huge amount would stall the thread.
inline constexpr unsigned MAX_WHEEL_CLICKS = 100;

class WheelAccumulator {
public:
    // The clicks this message completes, vertical first; an axis without a whole click gives none.
    std::vector<WheelClicks> add(WheelData data);

private:
    std::int64_t vertical_ = 0;
    std::int64_t horizontal_ = 0;
};

}  // namespace nelvora::platform
