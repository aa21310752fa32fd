// The outgoing session's statuses and end texts, driven handler by handler.

#include <gtest/gtest.h>

#include "engine/dispatch.h"
#include "engine/engine_fixture.h"
#include "engine/outgoing_session.h"

using namespace nelvora;
using namespace std::chrono_literals;
namespace msg = protocol::peer_msg;

namespace {

// Sets the engine up as a registered controller with its own ID and a viewer object to which
// frames go.
struct OutgoingTest : EngineFixture {
    void SetUp() override {
        EngineFixture::SetUp();
        engine.viewer = std::make_shared<ViewerShared>();
        engine.registered = true;
        // The typed ID is compared with this, so connecting to 111 222 333 is refused as our own.
        engine.own_id = "111222333";
    }

    // Drains the whole front-end queue and keeps only Session statuses; every other event is lost.
    std::vector<SessionStatus> session_events() {
        std::vector<SessionStatus> out;
        while (auto e = ui.try_recv()) {
            if (auto* s = std::get_if<ui_event::Session>(&*e)) out.push_back(s->status);
        }
        return out;
    }

    std::string last_end() {
        std::string reason = "<none>";
        for (auto& s : session_events()) {
            if (auto* e = std::get_if<session_status::Ended>(&s)) reason = e->reason;
        }
        return reason;
    }

    // Tags the event with the current connect_count so it belongs to the latest attempt; events
    // tagged with an older count are ignored.
    void control_text(const protocol::PeerMsg& m) {
        std::string text;
        protocol::write_peer_msg(m, text);
        handle_event(engine, engine_event::ViewerPeerEvent{peer_event::ControlText{text}, engine.connect_count});
    }
};

}  // namespace

TEST_F(OutgoingTest, ConnectChecksRegistrationAndTheTypedId) {
    // Each refused case ends before any attempt starts: no outgoing session and connect_count
    // stays 0. Spaces are dropped before the own-ID comparison, so "111 222 333" equals own_id.
    struct Case { bool registered; const char* typed; const char* ended; } cases[] = {
        {false, "444 555 666", "Not connected to the server yet."},
        {true, "abc", "Enter the ID of another device."},
        {true, "111 222 333", "Enter the ID of another device."},  // our own ID
    };
    for (const auto& c : cases) {
        engine.registered = c.registered;
        handle_command(engine, ui_command::Connect{c.typed});
        EXPECT_EQ(last_end(), c.ended) << c.typed;
        EXPECT_FALSE(engine.outgoing);
        EXPECT_EQ(engine.connect_count, 0u);
    }
    engine.registered = true;
    // Spaces and dashes are dropped, so "444 555-666" becomes target "444555666", and the first
    // attempt takes generation 1.
    handle_command(engine, ui_command::Connect{"444 555-666"});
    ASSERT_TRUE(engine.outgoing);
    EXPECT_EQ(engine.outgoing->target, "444555666");
    EXPECT_EQ(engine.outgoing->generation, 1u);
    auto seen = session_events();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<session_status::Connecting>(seen[0]));

    handle_command(engine, ui_command::Connect{"777888999"});  // replaces: Ended "" then Connecting
    seen = session_events();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(std::get<session_status::Ended>(seen[0]).reason, "");
    // The replacing attempt takes the next generation, 2.
    EXPECT_EQ(engine.outgoing->generation, 2u);
}

// A server error ends the attempt only while it has no session yet, and "offline" maps to the
// not-online text.
TEST_F(OutgoingTest, ServerErrorsEndOnlyAConnectStillWaitingForItsSession) {
    handle_command(engine, ui_command::Connect{"444555666"});
    session_events();
    handle_event(engine, engine_event::Signal{signal_event::Server{protocol::server_msg::Error{"offline"}}});
    EXPECT_EQ(last_end(), "That ID is not online.");

    handle_command(engine, ui_command::Connect{"444555666"});
    engine.outgoing->session = "s1";  // the server opened it
    handle_event(engine, engine_event::Signal{signal_event::Server{protocol::server_msg::Error{"rate-limited"}}});
    // Once the server has opened the session, a server error such as rate-limited leaves the
    // attempt alone.
    EXPECT_TRUE(engine.outgoing);
}

TEST_F(OutgoingTest, NoChallengeWithinThirtySecondsEndsWithTheNetworkText) {
    handle_command(engine, ui_command::Connect{"444555666"});
    session_events();
    // At exactly 30 s without a challenge the attempt still waits; one nanosecond past it ends.
    on_tick(engine, clock + 30s);
    EXPECT_TRUE(engine.outgoing);
    on_tick(engine, clock + 30s + 1ns);
    EXPECT_EQ(last_end(), "Could not reach the other device. It may be behind a network that blocks direct connections.");
}

TEST_F(OutgoingTest, ChallengeAsksForThePasswordAndResultsEndWithTheirTexts) {
    // Each Result is checked after host_proof is set to "expected": a refusal maps its reason to a
    // text, with an unknown or missing reason giving the general refusal, and an ok Result whose
    // proof is missing or differs fails the security check.
    struct Case { msg::Result result; const char* ended; } cases[] = {
        {{.ok = false, .reason = "denied"}, "The other side declined the connection."},
        {{.ok = false, .reason = "locked"}, "Too many wrong passwords. That device is refusing connections for a few minutes."},
        {{.ok = false, .reason = "too-many-tries"}, "Wrong password too many times."},
        {{.ok = false, .reason = "handshake"}, "The connection was refused."},
        {{.ok = false}, "The connection was refused."},
        {{.ok = true, .proof = "forged"}, "Security check failed: the other side could not prove its identity."},
        {{.ok = true}, "Security check failed: the other side could not prove its identity."},
    };
    for (const auto& c : cases) {
        handle_command(engine, ui_command::Connect{"444555666"});
        // A challenge whose two Base64 fields are both valid is accepted and turns into a request
        // for the password.
        control_text(msg::Challenge{1, "AAAAAAAAAAAAAAAAAAAAAA==", "AAAAAAAAAAAAAAAAAAAAAA=="});
        auto seen = session_events();
        ASSERT_FALSE(seen.empty());
        ASSERT_TRUE(std::holds_alternative<session_status::NeedPassword>(seen.back()));
        // The first request is not marked as a wrong password.
        EXPECT_FALSE(std::get<session_status::NeedPassword>(seen.back()).wrong);
        // Set by hand so the Result's proof is compared with a known value instead of one derived
        // from a password.
        engine.outgoing->host_proof = "expected";
        control_text(c.result);
        EXPECT_EQ(last_end(), c.ended);
        EXPECT_FALSE(engine.outgoing);
        // A failed attempt adds nothing to the recent list.
        EXPECT_TRUE(engine.config.recent.empty());
    }
}

TEST_F(OutgoingTest, WrongPasswordAsksAgainAndTheRightProofConnects) {
    handle_command(engine, ui_command::Connect{"444555666"});
    control_text(msg::Challenge{1, "AAAAAAAAAAAAAAAAAAAAAA==", "AAAAAAAAAAAAAAAAAAAAAA=="});
    engine.outgoing->host_proof = "expected";
    session_events();
    // A wrong password keeps the attempt open and asks again, this time marked wrong.
    control_text(msg::Result{.ok = false, .reason = "wrong-password"});
    auto seen = session_events();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(std::get<session_status::NeedPassword>(seen[0]).wrong);

    // With the matching proof the attempt is authed and the target is added to recent.
    control_text(msg::Result{.ok = true, .proof = "expected", .name = "desk", .platform = "linux"});
    EXPECT_TRUE(engine.outgoing->authed);
    EXPECT_EQ(engine.config.recent, std::vector<std::string>{"444555666"});
    // Settings come before Connected.
    std::vector<int> order;
    while (auto e = ui.try_recv()) order.push_back(int(e->index()));
    // Exactly two events follow the success; the first is compared by variant index with a default
    // Settings.
    ASSERT_EQ(order.size(), 2u);
    EXPECT_TRUE(order[0] == int(UiEvent(ui_event::Settings{}).index()));
}

TEST_F(OutgoingTest, ChallengeWithBadBase64IsIgnoredAndInputBeforeVerificationIsDropped) {
    handle_command(engine, ui_command::Connect{"444555666"});
    session_events();
    // An invalid first Base64 field drops the whole challenge: no status and no stored challenge.
    control_text(msg::Challenge{1, "not base64", "AAAAAAAAAAAAAAAAAAAAAA=="});
    EXPECT_TRUE(session_events().empty());
    EXPECT_FALSE(engine.outgoing->challenge);
    // Input before the host is verified is not sent.
    handle_command(engine, ui_command::Input{msg::Mm{0.5, 0.5}});
    EXPECT_TRUE(sent.empty());
}

TEST_F(OutgoingTest, EndingClearsTheSharedFrameButKeepsTheCount) {
    handle_command(engine, ui_command::Connect{"444555666"});
    // Stores one frame, which also counts as one received frame.
    store_frame(*engine.viewer, frame_of_pixels({1, 2}, 2, 1), nullptr);
    handle_command(engine, ui_command::Disconnect{});
    // Disconnecting empties the frame slot and resets the frame size to 0 by 0, while
    // frames_received keeps its count.
    EXPECT_FALSE(engine.viewer->frame.take());
    EXPECT_EQ(engine.viewer->read_frame_size(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    EXPECT_EQ(engine.viewer->frames_received.load(), 1u);
    // An end the user asks for has an empty reason.
    EXPECT_EQ(last_end(), "");

    handle_command(engine, ui_command::Disconnect{});  // nothing to end: no event
    EXPECT_TRUE(session_events().empty());
}

TEST_F(OutgoingTest, LateEventsOfAnEarlierAttemptAreIgnored) {
    // Two connects leave generation 2, so anything tagged 1 belongs to the replaced attempt.
    handle_command(engine, ui_command::Connect{"444555666"});
    handle_command(engine, ui_command::Connect{"444555666"});
    session_events();
    // A Closed for the replaced attempt is ignored.
    handle_event(engine, engine_event::ViewerPeerEvent{peer_event::Closed{}, 1});
    EXPECT_TRUE(engine.outgoing);
    handle_event(engine, engine_event::ViewerPeerEvent{peer_event::Failed{"gone"}, 2});
    ASSERT_TRUE(engine.outgoing) << "the first failure of a set-up is tried once more";
    // The retry took generation 3, so another failure tagged 2 is now stale and ignored.
    handle_event(engine, engine_event::ViewerPeerEvent{peer_event::Failed{"gone"}, 2});
    EXPECT_TRUE(engine.outgoing);
    // The retry's own failure ends the attempt with the reason in parentheses.
    handle_event(engine, engine_event::ViewerPeerEvent{peer_event::Failed{"gone"}, 3});
    EXPECT_EQ(last_end(), "Connection lost (gone).");
}

// A set-up that fails, stalls for 10 s or is hung up on before the host's challenge gets one new
// attempt, unseen by the front end and inside the same 30 s; after the challenge a failure ends
// at once.
TEST_F(OutgoingTest, ASetUpThatFailsOrStallsBeforeTheChallengeIsTriedOnceMore) {
    // Both a Failed and a Closed before the challenge start one retry with the next generation and
    // the same target, showing no status; the retry's own ending then ends the attempt.
    for (PeerEvent ending : {PeerEvent{peer_event::Failed{"x"}}, PeerEvent{peer_event::Closed{}}}) {
        handle_command(engine, ui_command::Connect{"444555666"});
        session_events();
        // connect_count is the generation just given to this attempt.
        const auto first = engine.connect_count;
        handle_event(engine, engine_event::ViewerPeerEvent{ending, first});
        ASSERT_TRUE(engine.outgoing);
        EXPECT_EQ(engine.outgoing->generation, first + 1);
        EXPECT_EQ(engine.outgoing->target, "444555666");
        EXPECT_TRUE(session_events().empty());
        handle_event(engine, engine_event::ViewerPeerEvent{ending, first + 1});
        EXPECT_FALSE(engine.outgoing);
        EXPECT_NE(last_end(), "<none>");
    }

    // The host hanging up during the set-up (its side of it failed) is the same: once more,
    // then the hang-up text.
    handle_command(engine, ui_command::Connect{"444555666"});
    session_events();
    const auto hung_up = engine.connect_count;
    // Set by hand as if the server had opened the session, so a server Bye for it counts as the
    // host hanging up during set-up.
    engine.outgoing->session = "s1";
    handle_event(engine, engine_event::Signal{signal_event::Server{protocol::server_msg::Bye{"s1"}}});
    ASSERT_TRUE(engine.outgoing);
    EXPECT_EQ(engine.outgoing->generation, hung_up + 1);
    EXPECT_TRUE(session_events().empty());
    // The retry is given a new session, and later Byes are matched against it.
    engine.outgoing->session = "s2";
    handle_event(engine, engine_event::Signal{signal_event::Server{protocol::server_msg::Bye{"s1"}}});
    EXPECT_TRUE(engine.outgoing) << "a Bye for the old session is not this attempt's";
    handle_event(engine, engine_event::Signal{signal_event::Server{protocol::server_msg::Bye{"s2"}}});
    EXPECT_EQ(last_end(), "The other device hung up.");

    handle_command(engine, ui_command::Connect{"444555666"});
    session_events();
    const auto stalled = engine.connect_count;
    // At exactly 10 s without progress nothing happens; one nanosecond past it a retry starts.
    on_tick(engine, clock + 10s);
    EXPECT_EQ(engine.outgoing->generation, stalled);
    on_tick(engine, clock + 10s + 1ns);
    EXPECT_EQ(engine.outgoing->generation, stalled + 1);
    on_tick(engine, clock + 20s + 2ns);
    EXPECT_EQ(engine.outgoing->generation, stalled + 1) << "one new attempt only";
    EXPECT_TRUE(session_events().empty());
    // The 30 s still run from the first Connect: the retry does not restart them, and the attempt
    // ends with the network text.
    on_tick(engine, clock + 30s + 1ns);
    EXPECT_EQ(last_end(), "Could not reach the other device. It may be behind a network that blocks direct connections.");

    handle_command(engine, ui_command::Connect{"444555666"});
    control_text(msg::Challenge{1, "AAAAAAAAAAAAAAAAAAAAAA==", "AAAAAAAAAAAAAAAAAAAAAA=="});
    session_events();
    // A peer is put in place so the Bye sent on failure has a connection to go out on.
    engine.outgoing->peer.emplace();
    sent.clear();
    // After the challenge a failure ends at once, with no retry.
    handle_event(engine, engine_event::ViewerPeerEvent{peer_event::Failed{"y"}, engine.connect_count});
    EXPECT_EQ(last_end(), "Connection lost (y).");
    // Said on the way out: a link cut one way only may still carry it to the host.
    ASSERT_EQ(sent.size(), 1u);
    const auto* bye = std::get_if<msg::Bye>(&sent[0].second);
    ASSERT_TRUE(bye);
    // The controller's Bye carries no reason, unlike the host's Bye on a lost connection.
    EXPECT_FALSE(bye->reason);
}

TEST_F(OutgoingTest, APasswordIsProvedOnlyToTheCertificateTheOfferNames) {
    struct Case { const char* dtls; bool proved; } cases[] = {
        {"sha-256 AA:BB", true},
        {"sha-256 CC:DD", false},  // DTLS ends somewhere else than the offer says
        {nullptr, false},          // no certificate seen
    };
    // Auth is sent for the password only when the DTLS fingerprint seen equals offer_fp; a
    // different one, or none, ends the attempt with the security text instead.
    for (const auto& c : cases) {
        // The lambda captures c by reference and is replaced at the start of each case.
        engine.dtls_fingerprint = [&](const Peer&) {
            return c.dtls ? std::optional<std::string>(c.dtls) : std::nullopt;
        };
        sent.clear();
        handle_command(engine, ui_command::Connect{"444555666"});
        engine.outgoing->peer.emplace();
        engine.outgoing->offer_fp = "sha-256 AA:BB";
        // The answer fingerprint differs from every case, so only the offer fingerprint decides.
        engine.outgoing->answer_fp = "sha-256 EE:FF";
        control_text(msg::Challenge{1, "AAAAAAAAAAAAAAAAAAAAAA==", "AAAAAAAAAAAAAAAAAAAAAA=="});
        session_events();
        handle_command(engine, ui_command::Password{"secret"});
        bool auth_sent = !sent.empty() && std::holds_alternative<msg::Auth>(sent.back().second);
        EXPECT_EQ(auth_sent, c.proved) << (c.dtls ? c.dtls : "none");
        if (c.proved) {
            EXPECT_TRUE(engine.outgoing);
            // Ends the let-in attempt so the next case starts from nothing.
            handle_command(engine, ui_command::Disconnect{});
        } else {
            EXPECT_EQ(last_end(), "Security check failed: the other side could not prove its identity.");
            EXPECT_FALSE(engine.outgoing);
        }
        session_events();
    }
}
