/*
 * Scales wheel deltas to amounts in 1/120 notches and turns them into whole X wheel-button clicks.
 * Each axis keeps its remainder in the accumulator between messages.
 */
#include "platform/wheel_clicks.h"

#include <cmath>
#include <limits>

namespace nelvora::platform {

namespace {

std::int32_t held_product(double value, double factor) {
    // The product is cut toward zero; for example, dy 0.5 times −120 gives −60.
    const double product = std::trunc(value * factor);
    if (std::isnan(product)) return 0;
    if (product >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (product <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(product);
}

void take_clicks(std::int64_t& rest, std::int32_t amount, unsigned positive, unsigned negative,
                 std::vector<WheelClicks>& out) {
    rest += amount;
    // For example, a rest of 50 plus 200 gives 2 clicks with 10 kept, and −250 gives −2 clicks
    // with −10 kept.
    const std::int64_t clicks = rest / 120;  // toward zero: the remainder keeps its sign
    rest -= clicks * 120;
    if (clicks == 0) return;
    const std::uint64_t magnitude = clicks > 0 ? clicks : -clicks;
    // Clicks beyond the cap are not carried over, because rest has already lost them.
    const unsigned count = magnitude > MAX_WHEEL_CLICKS ? MAX_WHEEL_CLICKS : static_cast<unsigned>(magnitude);
    out.push_back({clicks > 0 ? positive : negative, count});
}

}  // namespace

WheelData wheel_mouse_data(double dx, double dy) { return {held_product(dy, -120), held_product(dx, 120)}; }

std::vector<WheelClicks> WheelAccumulator::add(WheelData data) {
    std::vector<WheelClicks> out;
    // Positive vertical means up, on button 4; positive horizontal means right, on button 7.
    take_clicks(vertical_, data.vertical, 4, 5, out);
    take_clicks(horizontal_, data.horizontal, 7, 6, out);
    return out;
}

}  // namespace nelvora::platform
