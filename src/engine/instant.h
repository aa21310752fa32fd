#pragma once
// The engine's clock and its instants: monotonic, so deadlines hold when the wall clock moves.

#include <chrono>

namespace nelvora {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

}  // namespace nelvora
