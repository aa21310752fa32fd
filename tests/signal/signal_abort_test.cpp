// Releasing the link stops the task wherever it is: nothing is posted or sent afterwards, the
// connection is closed, and the task leaves no work behind on the runtime.

#include "signal/signal_link.h"

#include <optional>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include "core/wakeup.h"
#include "signal/link_harness.h"
#include "signal/signal_task.h"

namespace nelvora::test {
namespace {

using boost::asio::awaitable;
using namespace std::chrono_literals;

// These are the points at which the link is released. Connecting means the upgrade is still
// unanswered, Reading means connected and waiting for server text, and WaitingToRetry means
// between failed attempts.
enum class Phase { Connecting, Reading, WaitingToRetry };

struct AbortCase {
    std::string name;
    Phase phase;
    friend void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.name; }
};

class SignalAbort : public ::testing::TestWithParam<AbortCase> {};

TEST_P(SignalAbort, NothingHappensAfterTheLinkIsReleased) {
    const Phase phase = GetParam().phase;
    // In the Connecting phase the server never answers the upgrade and only waits up to 5 s for
    // the client to close. In the other phases it registers the client, then sends bye and closes
    // after 150 ms.
    TestWsServer server([phase](ServerConn& c) -> awaitable<void> {
        if (phase == Phase::Connecting) {
            co_await c.wait_peer_close(5000ms);  // never answers the upgrade
            co_return;
        }
        co_await c.accept();
        co_await c.read_text();
        co_await c.send_text(R"({"type":"registered","id":"1"})");
        // What follows would each give an event if the task were still alive.
        co_await c.sleep(150ms);
        co_await c.send_text(R"({"type":"bye","session":"s"})");
        co_await c.close();
    });
    SignalTiming timing = quick_timing();
    // Both bounds, at 300 ms, are shorter than the 800 ms run after the release. A task still
    // alive would time out and post a disconnect within that run.
    timing.connect_timeout = 300ms;
    timing.read_timeout = 300ms;
    // Nothing listens on closed_port, so every attempt fails and the task spends its time in
    // backoff.
    auto url = phase == Phase::WaitingToRetry ? "ws://127.0.0.1:" + std::to_string(closed_port()) + "/" : server.url();

    boost::asio::io_context io;
    EventLog events;
    std::optional<SignalLink> link = SignalLink::start(io.get_executor(), url, "k", events.post(), timing);
    switch (phase) {
        case Phase::Connecting:
            ASSERT_TRUE(run_until(io, [&] { return server.connection_count() == 1; }, 3s));
            run_for(io, 20ms);  // the upgrade request is out
            break;
        case Phase::Reading:
            ASSERT_TRUE(run_until(io, [&] { return events.messages().size() == 1; }, 3s));
            break;
        case Phase::WaitingToRetry:
            ASSERT_TRUE(run_until(io, [&] { return events.reasons().size() == 1; }, 3s));
            break;
    }
    const std::size_t before = events.list.size();
    // Queued just before the release, this text must never reach the server.
    link->send_text("queued just before the release");
    // Destroying the SignalLink is the release.
    link.reset();
    run_for(io, 800ms);

    EXPECT_EQ(events.list.size(), before);
    // io_context stops once it runs out of work, so a timer or socket left behind by the task
    // would keep it running.
    EXPECT_TRUE(io.stopped()) << "the task or its connection still has work queued";
    if (phase != Phase::WaitingToRetry) {
        auto log = server.connection(0);
        EXPECT_TRUE(log.peer_closed.has_value());
        // In the Connecting phase the upgrade never completed, so not even the register text
        // arrived.
        EXPECT_EQ(log.texts.size(), phase == Phase::Reading ? 1u : 0u);  // the register text only
        EXPECT_EQ(server.connection_count(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, SignalAbort,
                         ::testing::Values(AbortCase{"MidConnect", Phase::Connecting},
                                           AbortCase{"MidRead", Phase::Reading},
                                           AbortCase{"DuringBackoff", Phase::WaitingToRetry}),
                         [](const auto& info) { return info.param.name; });

// The task on its own: when its text queue closes while linked, it ends without a word.
TEST(SignalTaskQueue, ClosedQueueEndsTheTaskSilently) {
    // The server registers the client and then stays idle.
    TestWsServer server([](ServerConn& c) -> awaitable<void> {
        co_await c.accept();
        co_await c.read_text();
        co_await c.send_text(R"({"type":"registered","id":"1"})");
    });
    boost::asio::io_context io;
    EventLog events;
    auto queue = make_queue<std::string>();
    Wakeup wake(io.get_executor());
    queue.receiver.set_notifier(wake.notifier());
    // The task is built by hand, without SignalLink. The queue's receiver notifies the same Wakeup
    // the task waits on.
    SignalTask task{
        .url = server.url(),
        .device_key = "k",
        .texts = std::move(queue.receiver),
        .abort = std::make_shared<TaskAbort>(events.post(), wake.notifier()),
        .wake = wake,
        .timing = quick_timing(),
    };
    bool ended = false;
    // The completion handler sets ended whether or not the task threw.
    boost::asio::co_spawn(io, signal_task(std::move(task)), [&](std::exception_ptr) { ended = true; });
    ASSERT_TRUE(run_until(io, [&] { return events.messages().size() == 1; }, 3s));

    // Dropping the sender closes the queue. The task must end without posting anything beyond the
    // one registered message, and its connection must close, which the server sees as peer_closed.
    queue.sender.reset();
    ASSERT_TRUE(run_until(io, [&] { return ended; }, 1s));
    EXPECT_EQ(events.list.size(), 1u);
    ASSERT_TRUE(run_until(io, [&] { return server.connection(0).peer_closed.has_value(); }, 1s));
}

}  // namespace
}  // namespace nelvora::test
