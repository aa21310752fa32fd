/*
 * Checks StopRequest: hooks registered with on_request run once on the first request(), later
 * requests run nothing, a hook whose returned handle is reset never runs, and a hook added after
 * the request runs at once.
 */
#include "core/stop_request.h"

#include <gtest/gtest.h>

#include <vector>

using namespace nelvora;

TEST(StopRequest, HooksRunOnceOnTheFirstRequestAndNotAfterTheyAreDropped) {
    StopRequest stop;
    std::vector<const char*> ran;
    auto kept = stop.on_request([&] { ran.push_back("kept"); });
    auto dropped = stop.on_request([&] { ran.push_back("dropped"); });
    dropped.reset();
    EXPECT_FALSE(stop.requested());

    stop.request();
    stop.request();
    EXPECT_TRUE(stop.requested());
    // The second request() ran no hook again, so "kept" appears only once.
    EXPECT_EQ(ran, std::vector<const char*>{"kept"});

    // A hook that comes after the request runs at once.
    auto late = stop.on_request([&] { ran.push_back("late"); });
    EXPECT_EQ(ran, (std::vector<const char*>{"kept", "late"}));
}
