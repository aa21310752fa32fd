// The access check and the host session's life, driven handler by handler with a fake clock.

#include <gtest/gtest.h>

#include "core/overloaded.h"
#include "crypto/base64.h"
#include "crypto/proof.h"
#include "engine/dispatch.h"
#include "engine/engine_fixture.h"
#include "engine/host_session.h"

using namespace nelvora;
using namespace std::chrono_literals;
namespace msg = protocol::peer_msg;

namespace {

constexpr const char* OFFER_FP = "AA:BB:CC";
constexpr const char* ANSWER_FP = "DD:EE:FF";

// Builds a distinct key per seed by counting up from it byte by byte, so seed 9 gives 9, 10, 11
// and so on, wrapping past 255 through the uint8_t cast. Seed 1 is the engine's one-time key in
// these tests, so key_of(9) always stands for a wrong password.
Key key_of(std::uint8_t seed) {
    Key k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = std::uint8_t(seed + i);
    return k;
}

// Base64 text of a key, the form in which a permanent key is handed to check_proof.
std::string b64(const Key& k) { return base64_encode(k); }

// Sets the engine up as a host with a known one-time key, a DTLS fingerprint hook and a capture
// already starting, so a let-in controller needs no real capture.
struct HostSessionTest : EngineFixture {
    // A test reassigns this to make the hook report a different DTLS peer than the answer named.
    std::string dtls = ANSWER_FP;  // what the DTLS peer really presented

    void SetUp() override {
        EngineFixture::SetUp();
        engine.otp_key = key_of(1);
        // The lambda captures this, so it reads dtls when it is called; a change made after SetUp
        // reaches the next proof check.
        engine.dtls_fingerprint = [this](const Peer&) { return std::optional<std::string>(dtls); };
        engine.sharing.state = capture_state::Starting{99};  // joining a capture does nothing here
    }

    // Inserts a session that is already challenged, with a fixed 16-byte nonce and since set to
    // the fake clock's now, so the next Auth is checked at once. It returns a reference into
    // engine.hosts so a test can alter a field before sending.
    HostSession& add(const std::string& id) {
        HostSession s;
        s.peer.authenticated = std::make_shared<std::atomic<bool>>(false);
        s.from = "123456789";
        s.local_fp = OFFER_FP;
        s.remote_fp = ANSWER_FP;
        s.nonce = Bytes(16, 7);
        s.since = clock;
        s.challenged = true;
        return engine.hosts.emplace(id, std::move(s)).first->second;
    }

    // The controller half of the proofs over this session's nonce and the fixed fingerprint pair;
    // tests pass key_of(9) for a wrong password or engine.otp_key for the right one.
    std::string proof_for(const Key& key, const std::string& id) {
        return derive_proofs(key, engine.hosts.at(id).nonce, OFFER_FP, ANSWER_FP).controller;
    }

    // The text arrives on the session's "control" channel, as from the wire.
    void control_text(const std::string& id, const protocol::PeerMsg& m) {
        // Serialising first means the message goes through the same parsing as text from the wire
        // before its handler runs.
        std::string text;
        protocol::write_peer_msg(m, text);
        handle_event(engine, engine_event::HostPeerEvent{id, peer_event::ControlText{text}});
    }

    // The host side's reports since the last call, one word and the text each; other events skipped.
    std::vector<std::string> reports() {
        // Drains the whole front-end queue, so each call sees only what came after the previous
        // one, and non-Host events are lost.
        std::vector<std::string> out;
        while (auto event = ui.try_recv()) {
            const auto* host = std::get_if<ui_event::Host>(&*event);
            if (!host) continue;
            // A report without a from prints as "-", and any kind not listed comes out as "other".
            out.push_back(std::visit(Overloaded{
                                         [](const host_report::Joined& r) { return "joined " + r.from.value_or("-"); },
                                         [](const host_report::Left& r) { return "left " + r.from.value_or("-"); },
                                         [](const host_report::SharingStopped& r) { return "stopped " + r.message; },
                                         [](const host_report::AskingNeedsWindow&) { return std::string("asking"); },
                                         [](const auto&) { return std::string("other"); },
                                     },
                                     host->report));
        }
        return out;
    }

    // The last result sent to the session's peer.
    std::optional<msg::Result> last_result(const std::string& id) {
        // Sent messages are matched by the address of the session's Peer, so this only works while
        // the session is still in engine.hosts.
        const Peer* peer = &engine.hosts.at(id).peer;
        // Walks the sent log backwards so the newest Result wins; other message types to the same
        // peer are skipped.
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (it->first != peer) continue;
            if (auto* r = std::get_if<msg::Result>(&it->second)) return *r;
        }
        return std::nullopt;
    }
};

}  // namespace

// Checks check_proof without an engine: the one-time key always matches, and a permanent key only
// when its Base64 decodes to a full key.
TEST(CheckProof, AcceptsTheOneTimeAndAWellFormedPermanentKey) {
    const Bytes nonce(16, 3);
    const Key otp = key_of(1), permanent = key_of(50), other = key_of(90);
    // Each derivation yields both halves: controller is what the connecting side sends, and host
    // is what the accepting side answers with.
    auto proof = [&](const Key& k) { return derive_proofs(k, nonce, OFFER_FP, ANSWER_FP); };
    struct Case {
        const char* what;
        std::optional<std::string> permanent_k1;
        Key sent_with;
        bool matched;
        std::string host_proof;
    } cases[] = {
        {"one-time", std::nullopt, otp, true, proof(otp).host},
        {"permanent", b64(permanent), permanent, true, proof(permanent).host},
        {"wrong key", b64(permanent), other, false, ""},
        {"same password both ways gives the permanent proof", b64(otp), otp, true, proof(otp).host},
        {"permanent of 31 bytes is no key", base64_encode(Bytes(31, 50)), permanent, false, ""},
        {"permanent not Base64 is no key", std::string("not base64!"), permanent, false, ""},
    };
    for (const auto& c : cases) {
        // The proof is always made with sent_with against the one-time key otp, so a case can
        // match only when sent_with is otp or the decoded permanent key.
        AuthCheck check = check_proof(otp, c.permanent_k1, nonce, OFFER_FP, ANSWER_FP, proof(c.sent_with).controller);
        EXPECT_EQ(check.matched, c.matched) << c.what;
        // The host proof is compared only on a match; the empty expectation of a failing case is
        // never checked.
        if (c.matched) {
            EXPECT_EQ(check.host_proof, c.host_proof) << c.what;
        }
    }
}

// Two wrong proofs stay under the per-session limit of three, so the session is still open for the
// right one.
TEST_F(HostSessionTest, TwoWrongProofsThenTheRightOneLetsTheControllerIn) {
    add("s1");
    control_text("s1", msg::Auth{proof_for(key_of(9), "s1")});
    EXPECT_EQ(last_result("s1")->reason, "wrong-password");
    control_text("s1", msg::Auth{proof_for(key_of(9), "s1")});
    control_text("s1", msg::Auth{proof_for(engine.otp_key, "s1")});

    auto result = last_result("s1");
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ok);
    // The host answers with the host half of the same derivation over the session's nonce and
    // fingerprints, so the controller can check the host knows the key too.
    EXPECT_EQ(result->proof, derive_proofs(engine.otp_key, Bytes(16, 7), OFFER_FP, ANSWER_FP).host);
    EXPECT_EQ(result->platform, "linux");
    EXPECT_EQ(engine.hosts.at("s1").state, HostState::Connected);
    EXPECT_TRUE(engine.hosts.at("s1").peer.authenticated->load());
    // Both failures stay in the engine-wide failure_window; a successful proof does not clear it.
    EXPECT_EQ(engine.failure_window.size(), 2u);
}

TEST_F(HostSessionTest, ThirdWrongProofRefusesForGoodEvenARightOneAfterwards) {
    add("s1");
    for (int i = 0; i < 3; ++i) control_text("s1", msg::Auth{proof_for(key_of(9), "s1")});
    // The third failure answers too-many-tries and sets close_at instead of removing the session
    // at once.
    EXPECT_EQ(last_result("s1")->reason, "too-many-tries");
    ASSERT_TRUE(engine.hosts.at("s1").close_at);

    // Cleared so that any reply to the next proof would show up.
    sent.clear();
    control_text("s1", msg::Auth{proof_for(engine.otp_key, "s1")});
    EXPECT_TRUE(sent.empty()) << "a refusal is final";
    // Still Handshake: a right proof after a refusal is not acted on at all.
    EXPECT_EQ(engine.hosts.at("s1").state, HostState::Handshake);

    clock += 1s;  // the tick ends it once close_at is reached
    on_tick(engine, clock);
    // The session is gone after a tick one second later.
    EXPECT_FALSE(engine.hosts.count("s1"));
}

// Four sessions with two failures each put eight entries in failure_window while no session
// reaches its own limit of three, so any lock comes from the shared window.
TEST_F(HostSessionTest, EightRefusalsLockEveryoneOutUntilTheOldestIsMoreThan300SecondsOld) {
    const Instant first = clock;
    for (int i = 0; i < 4; ++i) {
        std::string id = "w" + std::to_string(i);
        add(id);
        control_text(id, msg::Auth{proof_for(key_of(9), id)});
        control_text(id, msg::Auth{proof_for(key_of(9), id)});
    }
    // All eight failures carry the time first, because the clock did not move while they were
    // made.
    ASSERT_EQ(engine.failure_window.size(), 8u);

    clock = first + 300s;  // exactly 300 s old still counts
    add("right");
    // At first + 300 s the oldest failure is 300 s old and not more, so all eight still count and
    // even the right password is answered locked.
    control_text("right", msg::Auth{proof_for(engine.otp_key, "right")});
    EXPECT_EQ(last_result("right")->reason, "locked");
    EXPECT_EQ(engine.hosts.at("right").failures, 0u) << "a locked proof is not examined";

    // One nanosecond later all eight are more than 300 s old at once and drop out, so the right
    // proof is let in.
    clock = first + 300s + 1ns;
    add("later");
    control_text("later", msg::Auth{proof_for(engine.otp_key, "later")});
    EXPECT_TRUE(last_result("later")->ok);
}

TEST_F(HostSessionTest, ProofWithoutBothFingerprintsOrWithARelayedDtlsPeerIsRefusedAsHandshake) {
    // The reference that add returns lets the answer fingerprint be removed before the Auth
    // arrives.
    add("no-answer").remote_fp.reset();
    // The proof "x" is no real proof; the missing fingerprint is refused as handshake before any
    // comparison.
    control_text("no-answer", msg::Auth{"x"});
    EXPECT_EQ(last_result("no-answer")->reason, "handshake");

    add("relayed");
    dtls = "11:22:33";  // the DTLS peer is not the one the answer names
    control_text("relayed", msg::Auth{proof_for(engine.otp_key, "relayed")});
    EXPECT_EQ(last_result("relayed")->reason, "handshake");
    // The right password is refused when the DTLS peer's fingerprint differs from the session's
    // answer fingerprint.
    EXPECT_NE(engine.hosts.at("relayed").state, HostState::Connected);
}

TEST_F(HostSessionTest, AskingBeforeAllowWaitsForTheUserWithAWindowAndRefusesWithout) {
    engine.config.ask_before_allow = true;
    add("asked");
    control_text("asked", msg::Auth{proof_for(engine.otp_key, "asked")});
    // With asking on, a right proof parks the session in AwaitingApproval and posts an Incoming
    // event instead of answering.
    EXPECT_EQ(engine.hosts.at("asked").state, HostState::AwaitingApproval);
    bool incoming = false;
    while (auto e = ui.try_recv()) incoming |= std::holds_alternative<ui_event::Incoming>(*e);
    EXPECT_TRUE(incoming);
    // A waiting controller already appears in the controller list, marked not connected.
    ASSERT_EQ(controller_list(engine.hosts).size(), 1u);
    EXPECT_FALSE(controller_list(engine.hosts)[0].connected);

    // The Answer is matched to its session by id and lets the waiting session in.
    handle_command(engine, ui_command::Answer{"asked", true});
    EXPECT_EQ(engine.hosts.at("asked").state, HostState::Connected);
    handle_command(engine, ui_command::Answer{"asked", false});  // no longer awaiting: nothing
    EXPECT_EQ(engine.hosts.at("asked").state, HostState::Connected);

    // Without a window nobody can be asked, so each right proof is answered denied.
    engine.options.no_window = true;
    // Drains earlier reports so the check below sees only the headless ones.
    reports();
    add("headless");
    add("headless again");
    control_text("headless", msg::Auth{proof_for(engine.otp_key, "headless")});
    control_text("headless again", msg::Auth{proof_for(engine.otp_key, "headless again")});
    EXPECT_EQ(last_result("headless")->reason, "denied");
    EXPECT_EQ(last_result("headless again")->reason, "denied");
    EXPECT_EQ(reports(), std::vector<std::string>{"asking"}) << "said once, not for every controller";
}

TEST_F(HostSessionTest, OnlyLetInControllersAreReportedJoiningAndLeaving) {
    add("in");
    // This session has no from; it is refused three times and then ended, and gives no Left report
    // because it was never let in.
    add("refused").from.reset();
    control_text("in", msg::Auth{proof_for(engine.otp_key, "in")});
    for (int i = 0; i < 3; ++i) control_text("refused", msg::Auth{proof_for(key_of(9), "refused")});
    end_host_session(engine, "refused");
    // Only the let-in session reports, with its from.
    EXPECT_EQ(reports(), std::vector<std::string>{"joined 123456789"});

    add("nameless").from.reset();
    control_text("nameless", msg::Auth{proof_for(engine.otp_key, "nameless")});
    // The stop is reported once, with the message after the fixed "Screen sharing stopped: " text.
    capture_stopped(engine, "the encoder failed");
    std::vector<std::string> expected{"joined -", "stopped Screen sharing stopped: the encoder failed"};
    EXPECT_EQ(reports(), expected);

    // Ending a session and kicking one both give Left for a let-in controller, with "-" for one
    // without a from.
    end_host_session(engine, "in");
    kick_session(engine, "nameless");
    expected = {"left 123456789", "left -"};
    EXPECT_EQ(reports(), expected);
}

TEST_F(HostSessionTest, TimeOutsFireStrictlyAfterTheirLimits) {
    HostSession s;
    s.since = clock;
    // A new session is in the handshake state; 120 s after since is still in time and one
    // nanosecond more closes it.
    EXPECT_EQ(host_timeout(clock + 120s, s), Timeout::None);
    EXPECT_EQ(host_timeout(clock + 120s + 1ns, s), Timeout::Close);
    // Waiting for approval has a limit of 60 s and ends with Deny rather than Close.
    s.state = HostState::AwaitingApproval;
    EXPECT_EQ(host_timeout(clock + 60s, s), Timeout::None);
    EXPECT_EQ(host_timeout(clock + 60s + 1ns, s), Timeout::Deny);
    s.state = HostState::Connected;
    // A connected session has no age limit.
    EXPECT_EQ(host_timeout(clock + 10000s, s), Timeout::None);
    // close_at fires when it is reached exactly, unlike the limits above, which fire only after
    // they are passed.
    s.close_at = clock + 1s;
    EXPECT_EQ(host_timeout(clock + 1s, s), Timeout::Close);
}

TEST_F(HostSessionTest, InputBeforeTheSessionIsConnectedIsDroppedAndByeEndsIt) {
    add("s1");
    // A mouse move before the session is connected sends nothing.
    control_text("s1", msg::Mm{0.5, 0.5});  // not connected: ignored, nothing sent, nothing breaks
    EXPECT_TRUE(sent.empty());
    // A Bye from the controller removes the session at once, even during the handshake.
    control_text("s1", msg::Bye{});
    EXPECT_FALSE(engine.hosts.count("s1"));
}

// A link cut one way only leaves the other way open: a lost connection says Bye on it, so the
// controller, which may still be receiving the picture, ends too.
TEST_F(HostSessionTest, ALostConnectionSaysByeBeforeItEnds) {
    add("s1");
    control_text("s1", msg::Auth{proof_for(engine.otp_key, "s1")});
    // Cleared so the Bye is the only message in the log.
    sent.clear();
    // A failure of a connected session sends one Bye carrying the failure text to that peer and
    // then removes the session.
    handle_event(engine, engine_event::HostPeerEvent{"s1", peer_event::Failed{"connection lost"}});
    ASSERT_EQ(sent.size(), 1u);
    const auto* bye = std::get_if<msg::Bye>(&sent[0].second);
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->reason, std::optional<std::string>("connection lost"));
    EXPECT_FALSE(engine.hosts.count("s1"));
}
