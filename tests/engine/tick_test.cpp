#include <gtest/gtest.h>

#include <chrono>

#include "engine/tick.h"

using namespace nelvora;
using namespace std::chrono;
using T = steady_clock::time_point;

TEST(Tick, FirstIsDueAtStartThenEveryPeriodSkippingMissedOnes) {
    const T start{seconds(100)};
    struct Case { milliseconds now; milliseconds next; } cases[] = {
        {0ms, 2000ms},       // the tick at start was handled: next at +2 s
        {1999ms, 2000ms},
        {2000ms, 4000ms},    // exactly due: handled now, next one period on
        {7300ms, 8000ms},    // fell behind by several periods: one tick, then the next multiple
        {-5ms, 0ms},         // before start: the start tick itself
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_tick_after(start, start + c.now, seconds(2)), start + c.next) << c.now.count();
    }
}
