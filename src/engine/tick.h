#pragma once
// The 2-second tick: first due at start, missed ticks skipped rather than delivered in a burst.

#include <chrono>

namespace nelvora {

inline constexpr std::chrono::seconds tick_period{2};

// The first tick instant start + k·period that lies strictly after now.
template <class TimePoint, class Duration>
TimePoint next_tick_after(TimePoint start, TimePoint now, Duration period) {
    if (now < start) return start;
    auto periods = (now - start) / period + 1;
    return start + periods * period;
}

}  // namespace nelvora
