/*
 * Runs SignalLink end to end against a local TestWsServer that plays one scripted coroutine per
 * connection. The client's io_context is driven on the test thread with run_until and run_for, and
 * results are read from the EventLog and from each server-side connection log. The tests check
 * that register is sent first on every connection and that texts queued while down are dropped.
 * They check that unreadable, unknown or binary server frames are dropped, and that each way a
 * connection ends is reported with its reason text. They also check the connect and read timeouts,
 * and that any traffic, incoming or outgoing, restarts the read bound.
 */
#include "signal/signal_link.h"

#include <gtest/gtest.h>

#include "signal/link_harness.h"

namespace nelvora::test {
namespace {

using boost::asio::awaitable;
using namespace std::chrono_literals;

// This is the exact text the client writes for the key "dev-key-1". It must be the first text on
// every connection.
const std::string kRegister = R"({"type":"register","key":"dev-key-1"})";

TEST(SignalLink, RegistersFirstOnEveryConnectionAndDropsTextsQueuedWhileDown) {
    TestWsServer server([](ServerConn& c) -> awaitable<void> {
        co_await c.accept();
        co_await c.read_text();
        co_await c.send_text(R"({"type":"registered","id":"42"})");
        // Connection 0 reads one more text and then closes. Connection 1 stays open after
        // registering.
        if (c.index == 0) {
            co_await c.read_text();
            co_await c.close();
        }
    });
    boost::asio::io_context io;
    EventLog events;
    auto link = SignalLink::start(io.get_executor(), server.url(), "dev-key-1", events.post(), quick_timing());
    // Queued before any connection, this text never shows up in connection 0's log, so it is
    // dropped like texts queued while down.
    link.send_text("queued-before-start");

    ASSERT_TRUE(run_until(io, [&] { return events.messages().size() == 1; }, 3s));
    link.send_text("sent-while-up");
    ASSERT_TRUE(run_until(io, [&] { return events.reasons().size() == 1; }, 3s));
    EXPECT_EQ(events.reasons()[0], "server closed the connection");
    // The task now waits to reconnect: this text must not survive into the next connection.
    link.send_text("queued-while-down");
    ASSERT_TRUE(run_until(io, [&] { return events.messages().size() == 2; }, 3s));
    link.send_text("sent-after-reconnect");
    // Waiting for two texts on connection 1 means register plus one more. The expected log shows
    // it is "sent-after-reconnect", so "queued-while-down" was discarded.
    ASSERT_TRUE(run_until(io, [&] { return server.connection(1).texts.size() == 2; }, 3s));

    EXPECT_EQ(server.connection(0).texts, (std::vector<std::string>{kRegister, "sent-while-up"}));
    EXPECT_EQ(server.connection(1).texts, (std::vector<std::string>{kRegister, "sent-after-reconnect"}));
}

TEST(SignalLink, PostsOnlyServerTextsThatRead) {
    // Of the five frames only the last two read as server messages. Invalid JSON, an unknown type
    // and a binary frame, even with valid content, are dropped without an event and without ending
    // the connection.
    TestWsServer server([](ServerConn& c) -> awaitable<void> {
        co_await c.accept();
        co_await c.read_text();
        co_await c.send_text("not json");
        co_await c.send_text(R"({"type":"nope","id":"1"})");
        co_await c.send_binary(R"({"type":"registered","id":"7"})");
        co_await c.send_text(R"({"type":"registered","id":"123","iceServers":[{"urls":"stun:x"}]})");
        co_await c.send_text(R"({"type":"incoming","session":"s1","from":"555"})");
        co_await c.close();
    });
    boost::asio::io_context io;
    EventLog events;
    auto link = SignalLink::start(io.get_executor(), server.url(), "dev-key-1", events.post(), quick_timing());
    ASSERT_TRUE(run_until(io, [&] { return !events.reasons().empty(); }, 3s));

    protocol::IceServer stun{.urls = protocol::Urls::One("stun:x")};
    std::vector<protocol::ServerMsg> expected{
        protocol::ServerMsg::Registered{.id = "123", .ice_servers = {stun}},
        protocol::ServerMsg::Incoming{.session = "s1", .from = "555"},
    };
    EXPECT_EQ(events.messages(), expected);
    // The messages came before the end, in the order the server sent them.
    ASSERT_EQ(events.list.size(), 3u);
    EXPECT_EQ(events.reasons(), (std::vector<std::string>{"server closed the connection"}));
}

// How an attempt or a connection ends, and the reason the task reports.
struct EndCase {
    std::string name;
    // The URL is built from the server because its port is known only once it runs. fixed_url
    // ignores the server.
    std::function<std::string(const TestWsServer&)> url;
    TestWsServer::Script script;
    std::string reason;
    // For causes whose wording varies, only the start is compared, and some non-empty cause must
    // follow it.
    bool prefix_only = false;
    friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

std::string server_url(const TestWsServer& s) { return s.url(); }
std::function<std::string(const TestWsServer&)> fixed_url(std::string url) {
    return [url](const TestWsServer&) { return url; };
}
// A close frame and a dropped stream are expected to give the same reason.
awaitable<void> registered_then(ServerConn& c, bool close_message) {
    co_await c.accept();
    co_await c.read_text();
    co_await c.send_text(R"({"type":"registered","id":"1"})");
    if (close_message) {
        co_await c.close();
    } else {
        c.drop();
    }
}
// This script is for cases where the client never reaches the server.
awaitable<void> idle(ServerConn&) { co_return; }

class SignalLinkEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(SignalLinkEnds, ReportsTheReasonAndTriesAgain) {
    const EndCase& param = GetParam();
    TestWsServer server(param.script);
    boost::asio::io_context io;
    EventLog events;
    auto link = SignalLink::start(io.get_executor(), param.url(server), "dev-key-1", events.post(), quick_timing());
    // Two reasons means the first end and the end after retrying. Every reason is checked, so a
    // retry must report the same reason.
    ASSERT_TRUE(run_until(io, [&] { return events.reasons().size() == 2; }, 3s));

    for (const auto& reason : events.reasons()) {
        if (param.prefix_only) {
            EXPECT_TRUE(reason.starts_with(param.reason)) << reason;
            EXPECT_GT(reason.size(), param.reason.size()) << "no cause given";
            // The cause must fit on one line.
            EXPECT_EQ(reason.find('\n'), std::string::npos);
        } else {
            EXPECT_EQ(reason, param.reason);
        }
    }
}

// URL errors are reported like any other failure and retried. Port 70000 exceeds the 16-bit port
// range, and the upper-case "WS" scheme is rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignalLinkEnds,
    ::testing::Values(
        EndCase{"CloseMessage", server_url, [](ServerConn& c) { return registered_then(c, true); },
                "server closed the connection"},
        EndCase{"DroppedStream", server_url, [](ServerConn& c) { return registered_then(c, false); },
                "server closed the connection"},
        EndCase{"Refused", [](const TestWsServer&) { return "ws://127.0.0.1:" + std::to_string(closed_port()) + "/"; },
                idle, "IO error: Connection refused"},
        EndCase{"UpgradeRefused", server_url,
                [](ServerConn& c) -> awaitable<void> {
                    co_await c.sleep(20ms);
                    co_await c.write_raw("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                },
                "HTTP error: 404 Not Found"},
        EndCase{"NotHttp", server_url,
                [](ServerConn& c) -> awaitable<void> { co_await c.write_raw("hello there\r\n\r\n"); },
                "HTTP format error: ", true},
        EndCase{"HttpScheme", fixed_url("http://x"), idle, "URL error: ", true},
        EndCase{"EmptyUrl", fixed_url(""), idle, "URL error: ", true},
        EndCase{"UpperCaseScheme", fixed_url("WS://127.0.0.1/"), idle, "URL error: ", true},
        EndCase{"NoHost", fixed_url("ws:///path"), idle, "URL error: ", true},
        EndCase{"BadPort", fixed_url("ws://127.0.0.1:70000/"), idle, "URL error: ", true}),
    [](const auto& info) { return info.param.name; });

TEST(SignalLink, ConnectTimesOutWhenTheUpgradeIsNeverAnswered) {
    // The server never answers the upgrade. With a 300 ms connect bound, the reason must arrive
    // between 300 ms and 1 s after start.
    TestWsServer server([](ServerConn& c) -> awaitable<void> { co_await c.wait_peer_close(5000ms); });
    SignalTiming timing = quick_timing();
    timing.connect_timeout = 300ms;
    boost::asio::io_context io;
    EventLog events;
    auto start = Clock::now();
    auto link = SignalLink::start(io.get_executor(), server.url(), "dev-key-1", events.post(), timing);
    ASSERT_TRUE(run_until(io, [&] { return !events.reasons().empty(); }, 3s));

    EXPECT_EQ(events.reasons()[0], "connection timed out");
    auto elapsed = since(start, events.disconnect_times()[0]);
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 1000ms);
    // The attempt's socket is closed when it is given up.
    ASSERT_TRUE(run_until(io, [&] { return server.connection(0).peer_closed.has_value(); }, 1s));
}

TEST(SignalLink, SilentServerStopsResponding) {
    // The server accepts but never replies to register or sends anything, so only the 300 ms read
    // bound can end the link.
    TestWsServer server([](ServerConn& c) -> awaitable<void> { co_await c.accept(); });
    SignalTiming timing = quick_timing();
    timing.read_timeout = 300ms;
    boost::asio::io_context io;
    EventLog events;
    auto link = SignalLink::start(io.get_executor(), server.url(), "dev-key-1", events.post(), timing);
    ASSERT_TRUE(run_until(io, [&] { return server.connection(0).texts.size() == 1; }, 3s));
    auto registered = Clock::now();
    ASSERT_TRUE(run_until(io, [&] { return !events.reasons().empty(); }, 3s));

    EXPECT_EQ(events.reasons()[0], "server stopped responding");
    auto elapsed = since(registered, events.disconnect_times()[0]);
    EXPECT_GE(elapsed, 250ms);  // the bound started just before the server logged the register text
    EXPECT_LT(elapsed, 1000ms);
}

// Something every 100 ms for 900 ms keeps a link with a 300 ms read time-out up; then it lapses.
enum class Keeper { ServerPing, ServerPong, EngineText };

class SignalLinkKeepAlive : public ::testing::TestWithParam<Keeper> {};

// Traffic arrives every 100 ms, nine times. A bound that ignored it would lapse about 300 ms after
// registration, well short of the 1100 ms lower bound checked below.
TEST_P(SignalLinkKeepAlive, AnyTrafficRestartsTheReadBound) {
    const Keeper keeper = GetParam();
    TestWsServer server([keeper](ServerConn& c) -> awaitable<void> {
        co_await c.accept();
        co_await c.read_text();
        // In the EngineText case the server reads only the register text and sends nothing. Only
        // the client's own outgoing texts keep the bound alive.
        if (keeper == Keeper::EngineText) co_return;
        for (int i = 0; i < 9; ++i) {
            co_await c.sleep(100ms);
            if (keeper == Keeper::ServerPing) co_await c.ping();
            if (keeper == Keeper::ServerPong) co_await c.pong();
        }
    });
    SignalTiming timing = quick_timing();
    timing.read_timeout = 300ms;
    boost::asio::io_context io;
    EventLog events;
    auto link = SignalLink::start(io.get_executor(), server.url(), "dev-key-1", events.post(), timing);
    ASSERT_TRUE(run_until(io, [&] { return server.connection(0).texts.size() == 1; }, 3s));
    auto registered = Clock::now();
    for (int i = 0; i < 9; ++i) {
        run_for(io, 100ms);
        if (keeper == Keeper::EngineText) link.send_text("keep");
    }
    ASSERT_TRUE(run_until(io, [&] { return !events.reasons().empty(); }, 3s));

    EXPECT_EQ(events.reasons()[0], "server stopped responding");
    EXPECT_GE(since(registered, events.disconnect_times()[0]), 1100ms);
    auto log = server.connection(0);
    if (keeper == Keeper::ServerPing) {
        // Each of the nine pings got a pong that the test code never sent.
        EXPECT_EQ(log.pongs, 9);  // answered by the client itself
    }
    if (keeper == Keeper::EngineText) {
        // The log holds the register text plus the nine "keep" texts.
        EXPECT_EQ(log.texts.size(), 10u);
    }
}

INSTANTIATE_TEST_SUITE_P(Keepers, SignalLinkKeepAlive,
                         ::testing::Values(Keeper::ServerPing, Keeper::ServerPong, Keeper::EngineText),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Keeper::ServerPing: return "ServerPing";
                                 case Keeper::ServerPong: return "ServerPong";
                                 case Keeper::EngineText: return "EngineText";
                             }
                             // This is reached only for a value outside the three keepers.
                             return "Unknown";
                         });

}  // namespace
}  // namespace nelvora::test
