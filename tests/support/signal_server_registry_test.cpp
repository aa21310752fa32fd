/*
 * Drives SignalRegistry directly with text frames at chosen times and compares the exact outgoing
 * messages. The RegistryTest fixture uses a counting RandomFill, so device IDs and session IDs are
 * repeatable, and every time is an offset from t0. Helpers cover registering a key, opening a
 * session and building signal frames. The tests cover IDs per key, replacement by a second
 * connection, key switching, offline targets, session creation order, signal relay, bye and close,
 * rate limiting, malformed input and the registration deadline.
 */
#include "support/signal_server_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "protocol/json.h"

namespace nelvora::testsupport {
namespace {

using namespace std::chrono_literals;

// This string is compared verbatim inside the "registered" and "session" messages.
const std::string ice = R"([{"urls":"stun:stun.example.org"}])";

// Each draw is the next number of a counter, so IDs and sessions are predictable.
RandomFill counter_random() {
    // A shared_ptr is used so that every copy of the returned function advances one counter. Each
    // call writes the counter big-endian into the buffer, with leading zero bytes; for example,
    // the third 8-byte draw is 00 00 00 00 00 00 00 03.
    auto n = std::make_shared<std::uint64_t>(0);
    return [n](std::uint8_t* out, std::size_t size) {
        std::uint64_t v = ++*n;
        for (std::size_t i = size; i-- > 0;) {
            out[i] = static_cast<std::uint8_t>(v & 0xFF);
            v >>= 8;
        }
    };
}

// This returns the text of a top-level member. The marker strings make a comparison fail visibly
// instead of matching an empty value.
std::string field(const std::string& text, const std::string& key) {
    auto v = json::parse(text);
    if (!v) return "<unreadable>";
    for (const auto& m : v->members) {
        if (m.key == key) return m.value.text;
    }
    return "<absent>";
}

class RegistryTest : public ::testing::Test {
protected:
    RegistryTest() : reg(*DeviceIds::load(""), ice, counter_random(), {}) {}

    // The default offset of 0s sends the frame at t0.
    std::vector<Outgoing> send(ConnId c, const std::string& text, Clock::duration at = 0s) {
        return reg.on_text(c, text, t0 + at);
    }

    // Opens `c`, registers `key` and gives the ID it got.
    std::string join(ConnId c, const std::string& key) {
        reg.open(c, t0);
        auto out = send(c, R"({"type":"register","key":")" + key + R"("})");
        EXPECT_EQ(out.size(), 1u);
        if (out.empty()) return {};
        EXPECT_EQ(out.back().to, c);
        return field(out.back().text, "id");
    }

    // Connects `from` to `id` and gives the session ID.
    std::string open_session(ConnId from, const std::string& id) {
        // The first of the two messages is the caller's "session", because on_connect queues it
        // first.
        auto out = send(from, R"({"type":"connect","to":")" + id + R"("})");
        EXPECT_EQ(out.size(), 2u);
        return out.empty() ? std::string() : field(out.front().text, "session");
    }

    // data is inserted as raw JSON, not as a quoted string.
    std::string signal(const std::string& session, const std::string& data) {
        return R"({"type":"signal","session":")" + session + R"(","data":)" + data + "}";
    }

    Clock::time_point t0 = Clock::now();
    SignalRegistry reg;
};

// The ID is nine digits with no leading zero. Closing and rejoining with the same key gives back
// the same ID, and a different key gives a different one.
TEST_F(RegistryTest, IdIsStablePerKeyAndDistinctAcrossKeys) {
    reg.open(1, t0);
    auto out = send(1, R"({"type":"register","key":"key-a"})");
    ASSERT_EQ(out.size(), 1u);
    std::string id = field(out[0].text, "id");
    ASSERT_EQ(id.size(), 9u);
    EXPECT_NE(id[0], '0');
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(out[0], (Outgoing{1, R"({"type":"registered","id":")" + id + R"(","iceServers":)" + ice + "}"}));

    // Closing a connection that has no sessions tells nobody anything.
    EXPECT_TRUE(reg.close(1).empty());
    EXPECT_EQ(join(2, "key-a"), id);
    EXPECT_NE(join(3, "key-b"), id);
}

// The old holder is told "replaced" first, then the new connection gets the same ID.
TEST_F(RegistryTest, SecondConnectionWithSameKeyReplacesTheFirst) {
    std::string id = join(1, "k");
    reg.open(2, t0);
    auto out = send(2, R"({"type":"register","key":"k"})");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (Outgoing{1, R"({"type":"error","code":"replaced"})"}));
    EXPECT_EQ(out[1].to, 2u);
    EXPECT_EQ(field(out[1].text, "id"), id);

    // Callers now reach the newer connection; the older one can no longer open sessions.
    join(3, "caller");
    auto call = send(3, R"({"type":"connect","to":")" + id + R"("})");
    ASSERT_EQ(call.size(), 2u);
    EXPECT_EQ(call[1].to, 2u);
    // The replaced connection has no ID any more, so its connect attempt is a bad request.
    EXPECT_EQ(send(1, R"({"type":"connect","to":")" + id + R"("})"),
              (std::vector<Outgoing>{{1, R"({"type":"error","code":"bad-request"})"}}));

    // The older connection going away does not take the ID offline.
    reg.close(1);
    // close(1) leaves online_ alone because connection 2 holds the ID now.
    EXPECT_EQ(send(3, R"({"type":"connect","to":")" + id + R"("})").size(), 2u);
}

// Connection 1 re-registers under "two", which frees the first ID, so connecting to it gives
// "offline".
TEST_F(RegistryTest, SwitchingKeysGivesUpTheFormerId) {
    std::string first = join(1, "one");
    EXPECT_EQ(send(1, R"({"type":"register","key":"two"})").size(), 1u);
    join(2, "caller");
    EXPECT_EQ(send(2, R"({"type":"connect","to":")" + first + R"("})"),
              (std::vector<Outgoing>{{2, R"({"type":"error","code":"offline"})"}}));
}

TEST_F(RegistryTest, ConnectToNobodyOrSelfIsOffline) {
    std::string self = join(1, "a");
    std::string gone = join(2, "b");
    reg.close(2);
    // The targets cover an unheld ID, the caller itself, a closed connection and an empty string.
    for (const std::string& to : {std::string("123456789"), self, gone, std::string("")}) {
        EXPECT_EQ(send(1, R"({"type":"connect","to":")" + to + R"("})"),
                  (std::vector<Outgoing>{{1, R"({"type":"error","code":"offline"})"}}))
            << to;
    }
}

// The session ID is 16 lowercase hex characters. The caller's message comes before the target's,
// and a second connect between the same pair gets a new session ID.
TEST_F(RegistryTest, ConnectTellsCallerThenTarget) {
    std::string caller = join(1, "caller");
    std::string host = join(2, "host");
    auto out = send(1, R"({"type":"connect","to":")" + host + R"("})");
    ASSERT_EQ(out.size(), 2u);
    std::string s = field(out[0].text, "session");
    EXPECT_EQ(s.size(), 16u);
    EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(out[0], (Outgoing{1, R"({"type":"session","session":")" + s + R"(","iceServers":)" + ice + "}"}));
    EXPECT_EQ(out[1], (Outgoing{2, R"({"type":"incoming","session":")" + s + R"(","from":")" + caller + R"("})"}));
    EXPECT_NE(open_session(1, host), s);
}

TEST_F(RegistryTest, SignalsTravelOnlyBetweenTheTwoMembers) {
    join(1, "caller");
    std::string host = join(2, "host");
    join(3, "stranger");
    std::string s = open_session(1, host);

    // Relayed compactly, escapes normalised, the number literal kept.
    auto out = send(1, signal(s, R"( { "ice" : { "candidate" : "a\u0041\"\/" , "sdpMLineIndex" : 0 } } )"));
    EXPECT_EQ(out, (std::vector<Outgoing>{
                       {2, R"({"type":"signal","session":")" + s +
                               R"(","data":{"ice":{"candidate":"aA\"/","sdpMLineIndex":0}}})"}}));
    out = send(2, signal(s, R"({"sdp":{"type":"offer","sdp":"v=0\r\n"}})"));
    EXPECT_EQ(out, (std::vector<Outgoing>{
                       {1, R"({"type":"signal","session":")" + s + R"(","data":{"sdp":{"type":"offer","sdp":"v=0\r\n"}}})"}}));

    // A stranger's signal, a stranger's bye and an unknown session all get silence.
    EXPECT_TRUE(send(3, signal(s, "{}")).empty());
    EXPECT_TRUE(send(3, R"({"type":"bye","session":")" + s + R"("})").empty());
    EXPECT_TRUE(send(1, signal("0000000000000000", "{}")).empty());
    EXPECT_EQ(send(1, signal(s, "{}")).size(), 1u);  // the stranger's bye changed nothing
}

// The target's bye reaches the caller as the same text. After that, signal and bye are silent, and
// closing the caller sends nothing because the session is gone.
TEST_F(RegistryTest, ByeEndsTheSessionForBoth) {
    join(1, "caller");
    std::string host = join(2, "host");
    std::string s = open_session(1, host);
    std::string bye = R"({"type":"bye","session":")" + s + R"("})";
    EXPECT_EQ(send(2, bye), (std::vector<Outgoing>{{1, bye}}));
    EXPECT_TRUE(send(1, signal(s, "{}")).empty());
    EXPECT_TRUE(send(1, bye).empty());
    EXPECT_TRUE(reg.close(1).empty());
}

TEST_F(RegistryTest, ClosingAConnectionSaysByeInEachOfItsSessions) {
    std::string host = join(1, "host");
    join(2, "viewer-a");
    join(3, "viewer-b");
    std::string sa = open_session(2, host);
    std::string sb = open_session(3, host);
    auto out = reg.close(1);
    // The messages are sorted by recipient because close walks the sessions in set order, which
    // follows the drawn session IDs.
    std::sort(out.begin(), out.end(), [](const Outgoing& a, const Outgoing& b) { return a.to < b.to; });
    EXPECT_EQ(out, (std::vector<Outgoing>{{2, R"({"type":"bye","session":")" + sa + R"("})"},
                                          {3, R"({"type":"bye","session":")" + sb + R"("})"}}));
    // close(1) has already ended connection 2's session.
    EXPECT_TRUE(reg.close(2).empty());
    EXPECT_TRUE(send(3, signal(sb, "{}")).empty());
}

// The trace runs as follows. Ten offline attempts at 0–900 ms fill the window. At 5s the attempt
// is limited and not recorded. At 10s the 0 ms entry is not older than 10s, so it is limited. At
// 10s+1ms that entry drops, leaving nine, so the attempt is allowed and recorded. At 10s+2ms the
// 100 ms entry is only 9.902s old, so the window is full again.
TEST_F(RegistryTest, MoreThanTenConnectsInTenSecondsAreRateLimited) {
    join(1, "caller");
    const std::string connect = R"({"type":"connect","to":"100000000"})";
    const std::string offline = R"({"type":"error","code":"offline"})";
    const std::string limited = R"({"type":"error","code":"rate-limited"})";
    for (int i = 0; i < 10; ++i) EXPECT_EQ(send(1, connect, i * 100ms)[0].text, offline) << i;
    EXPECT_EQ(send(1, connect, 5s)[0].text, limited);
    // Exactly ten seconds after the first is still within the window; just past it is not.
    EXPECT_EQ(send(1, connect, 10s)[0].text, limited);
    EXPECT_EQ(send(1, connect, 10s + 1ms)[0].text, offline);
    EXPECT_EQ(send(1, connect, 10s + 2ms)[0].text, limited);

    // The limit is per connection.
    join(2, "other");
    // Connection 2 has its own window, so it is not limited.
    EXPECT_EQ(send(2, connect, 5s)[0].text, offline);
}

TEST_F(RegistryTest, BadInputGetsBadRequestAndChangesNothing) {
    reg.open(1, t0);
    const std::vector<Outgoing> bad{{1, R"({"type":"error","code":"bad-request"})"}};
    // The cases are: empty text, broken JSON, trailing data, an array, a missing type, an unknown
    // type, a non-string type, a duplicate type, a missing key, an empty key, a null key, a
    // duplicate key, and connect before registering.
    const char* cases[] = {
        "",
        "{not json",
        R"({"type":"register","key":"k"} {})",
        R"(["register","k"])",
        R"({"key":"k"})",
        R"({"type":"hello"})",
        R"({"type":5,"key":"k"})",
        R"({"type":"register","type":"register","key":"k"})",
        R"({"type":"register"})",
        R"({"type":"register","key":""})",
        R"({"type":"register","key":null})",
        R"({"type":"register","key":"k","key":"k"})",
        R"({"type":"connect","to":"100000000"})",  // not registered yet
    };
    for (const char* text : cases) EXPECT_EQ(send(1, text), bad) << text;
    EXPECT_EQ(reg.on_binary(1), bad);
    // An unknown connection ID gets no reply at all, not even bad-request.
    EXPECT_EQ(reg.on_text(99, R"({"type":"register","key":"k"})", t0), std::vector<Outgoing>{});
    // A 2000-character key is over the 1024-character limit.
    EXPECT_EQ(send(1, std::string(R"({"type":"register","key":")") + std::string(2000, 'x') + "\"}"), bad);

    // The connection still works, and a session's messages are checked the same way.
    std::string host = join(2, "host");
    // The single reply shows no "replaced" message, so none of the rejected frames registered "k".
    EXPECT_EQ(send(1, R"({"type":"register","key":"k"})").size(), 1u);
    std::string s = open_session(1, host);
    const std::string q = "\"" + s + "\"";
    // The session frames lack data, lack a session, or carry null data, string data, duplicate
    // data, or a bye with no session.
    for (const std::string& text : {R"({"type":"signal","session":)" + q + "}", std::string(R"({"type":"signal","data":{}})"),
                                    R"({"type":"signal","session":)" + q + R"(,"data":null})",
                                    R"({"type":"signal","session":)" + q + R"(,"data":"x"})",
                                    R"({"type":"signal","session":)" + q + R"(,"data":{},"data":{}})",
                                    std::string(R"({"type":"bye"})")}) {
        EXPECT_EQ(send(1, text), bad) << text;
    }
    // The session survived all the rejected frames.
    EXPECT_EQ(send(1, signal(s, "{}")).size(), 1u);
}

// Connection 2 registers at 29s and connection 3 at t0, so only connection 1 is overdue, and only
// strictly after 30s. Once it is closed, nothing is overdue even an hour later.
TEST_F(RegistryTest, UnregisteredConnectionsBecomeOverdueAfterThirtySeconds) {
    reg.open(1, t0);
    reg.open(2, t0);
    join(3, "host");
    send(2, R"({"type":"register","key":"late"})", 29s);
    EXPECT_TRUE(reg.overdue(t0 + 30s).empty());
    EXPECT_EQ(reg.overdue(t0 + 30s + 1ms), std::vector<ConnId>{1});
    reg.close(1);
    EXPECT_TRUE(reg.overdue(t0 + 1h).empty());
}

}  // namespace
}  // namespace nelvora::testsupport
