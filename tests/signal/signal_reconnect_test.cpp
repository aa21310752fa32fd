// The waits between attempts, measured as the gaps between consecutive Disconnected events.
// Timers never fire early, so the lower bounds are tight; the upper bounds leave room for a
// loaded machine but stay below the next larger wait.

#include "signal/signal_link.h"

#include <gtest/gtest.h>

#include "signal/link_harness.h"

namespace nelvora::test {
namespace {

using boost::asio::awaitable;
using namespace std::chrono_literals;

std::vector<milliseconds> gaps(const EventLog& events) {
    auto times = events.disconnect_times();
    std::vector<milliseconds> out;
    for (std::size_t i = 1; i < times.size(); ++i) out.push_back(since(times[i - 1], times[i]));
    return out;
}

void expect_gaps(const std::vector<milliseconds>& actual, const std::vector<milliseconds>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_GE(actual[i], expected[i]) << "gap " << i;
        EXPECT_LT(actual[i], expected[i] * 3 / 2 + 60ms) << "gap " << i;
    }
}

TEST(SignalReconnect, FailedAttemptsDoubleTheWaitUpToTheLargest) {
    SignalTiming timing;
    timing.first_backoff = 40ms;
    timing.max_backoff = 600ms;
    timing.fast_reconnect = 5ms;
    boost::asio::io_context io;
    EventLog events;
    auto url = "ws://127.0.0.1:" + std::to_string(closed_port()) + "/";
    auto link = SignalLink::start(io.get_executor(), url, "k", events.post(), timing);
    ASSERT_TRUE(run_until(io, [&] { return events.reasons().size() == 7; }, 5s));

    expect_gaps(gaps(events), {40ms, 80ms, 160ms, 320ms, 600ms, 600ms});
}

// A connection that completes the handshake resets the wait; one that delivered a server
// message is followed by the short wait instead.
struct ReconnectCase {
    std::string name;
    TestWsServer::Script script;
    milliseconds gap;
    friend void PrintTo(const ReconnectCase& c, std::ostream* os) { *os << c.name; }
};

awaitable<void> then_close(ServerConn& c, std::vector<std::string> texts, bool binary_first) {
    co_await c.accept();
    co_await c.read_text();
    if (binary_first) co_await c.send_binary(R"({"type":"registered","id":"1"})");
    for (auto& text : texts) co_await c.send_text(text);
    co_await c.close();
}

class SignalReconnectWait : public ::testing::TestWithParam<ReconnectCase> {};

TEST_P(SignalReconnectWait, FollowsWhatTheConnectionDelivered) {
    SignalTiming timing;
    timing.first_backoff = 300ms;
    timing.max_backoff = 5000ms;
    timing.fast_reconnect = 60ms;
    TestWsServer server(GetParam().script);
    boost::asio::io_context io;
    EventLog events;
    auto link = SignalLink::start(io.get_executor(), server.url(), "k", events.post(), timing);
    ASSERT_TRUE(run_until(io, [&] { return events.reasons().size() == 3; }, 5s));

    expect_gaps(gaps(events), {GetParam().gap, GetParam().gap});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignalReconnectWait,
    ::testing::Values(
        ReconnectCase{"AfterAServerMessage",
                      [](ServerConn& c) { return then_close(c, {R"({"type":"registered","id":"1"})"}, false); },
                      60ms},
        ReconnectCase{"AfterHandshakeOnly", [](ServerConn& c) { return then_close(c, {}, false); }, 300ms},
        ReconnectCase{"AfterJunkAndBinaryOnly",
                      [](ServerConn& c) { return then_close(c, {"[1,2]", R"({"type":"registered"})"}, true); },
                      300ms}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace nelvora::test
