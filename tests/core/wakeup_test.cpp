#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/wakeup.h"

using namespace nelvora;
using namespace std::chrono_literals;

TEST(Wakeup, ANotificationFromAnotherThreadEndsTheWaitBeforeItsDeadline) {
    boost::asio::io_context context(1);
    Wakeup wake(context.get_executor());
    auto notify = wake.notifier();
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> waited;
    boost::asio::co_spawn(
        context,
        [&]() -> boost::asio::awaitable<void> {
            co_await wake.wait_until(start + 1h);
            waited = std::chrono::steady_clock::now() - start;
        },
        boost::asio::detached);
    std::thread other([&] {
        std::this_thread::sleep_for(20ms);
        notify();
    });
    context.run();
    other.join();
    ASSERT_TRUE(waited);
    EXPECT_LT(*waited, 1h);
}

// A notifier may run on another thread while the Wakeup and then its context go: the timer must
// not outlive the context through the notifier (found by ASan at a process's stop).
TEST(Wakeup, NotifiersRacingTheEndOfTheWakeupAndItsContextTouchNothingFreed) {
    for (int round = 0; round < 300; ++round) {
        std::optional<boost::asio::io_context> context(std::in_place, 1);
        std::optional<Wakeup> wake(std::in_place, context->get_executor());
        auto notify = wake->notifier();
        std::atomic<bool> done{false};
        std::vector<std::thread> others;
        for (int t = 0; t < 3; ++t) {
            others.emplace_back([&] {
                while (!done.load()) notify();
            });
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        wake.reset();
        context.reset();
        done.store(true);
        for (auto& t : others) t.join();
        notify();  // long after both: does nothing
    }
}
