// A man in the middle that ends DTLS itself, between the real test client and a real headless
// host: whether it shows its own fingerprints or passes the genuine ones through, nobody gets in.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_setup.h"
#include "e2e/output_lines.h"

using namespace nelvora::e2e;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> containing(const std::vector<std::string>& lines, const std::string& part) {
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
}

// The first capture of the first line that matches, or empty.
std::string capture(const std::vector<std::string>& lines, const std::string& pattern) {
    std::regex re(pattern);
    for (const auto& line : lines) {
        std::smatch m;
        if (std::regex_search(line, m, re)) return m[1];
    }
    return {};
}

// Waits until the process has exited and its output has been read to its end.
void drain(Process& p, std::chrono::milliseconds exit_within) {
    p.wait_exit(exit_within);
    p.wait_line("(?!x)x", 2s);  // matches nothing: returns once the output is closed
}

// The fingerprints the relay reports: what each side's description named, what the relay's
// own descriptions named and sent, and the certificates its two DTLS ends really met.
struct RelayFingerprints {
    std::string host_offer, controller_answer;
    std::string own_offer, sent_offer, own_answer, sent_answer;
    std::string host_cert, controller_cert;
};

RelayFingerprints fingerprints(const std::vector<std::string>& lines) {
    const std::string fp = "([0-9A-F:]{95})";
    return {capture(lines, "^relay host sent offer fp=" + fp + "$"),
            capture(lines, "^relay controller sent answer fp=" + fp + "$"),
            capture(lines, "^relay to controller: offer own-fp=" + fp + " "),
            capture(lines, "^relay to controller: offer own-fp=\\S+ sent-fp=" + fp + "$"),
            capture(lines, "^relay to host: answer own-fp=" + fp + " "),
            capture(lines, "^relay to host: answer own-fp=\\S+ sent-fp=" + fp + "$"),
            capture(lines, "^relay host leg control open; its DTLS certificate fp=" + fp + "$"),
            capture(lines, "^relay controller leg control open; its DTLS certificate fp=" + fp + "$")};
}

struct RelayRun {
    std::optional<int> client_code;
    std::vector<std::string> client, relay, host;
    std::string host_err;
    std::string relay_id;
    bool awaited_line_seen = false;
};

// A host, the relay in front of it, and the test client dialling the relay with the host's
// own password. After the client has ended, the relay runs on until it prints a line matching
// `await` (at most 5 seconds), or for one second more when there is nothing to wait for.
class DtlsRelay : public testing::Test {
protected:
    void SetUp() override {
        online_ = start_online_host(dir_, dir_.path() + "/host");
        ASSERT_FALSE(online_.id.empty()) << (online_.host ? online_.host->err() : "no server");
    }

    RelayRun run(std::vector<std::string> relay_flags, bool stand_in, const std::string& await = {}) {
        std::vector<std::string> argv = {dtls_relay_bin(), "--server", online_.url, "--connect", online_.id};
        argv.insert(argv.end(), relay_flags.begin(), relay_flags.end());
        if (stand_in) argv.insert(argv.end(), {"--stand-in-password", online_.password});
        Process relay(argv, private_env(dir_.path() + "/relay"));
        RelayRun out;
        auto ready = relay.wait_line(R"(^relay ready: id=(\d+)$)", 20s);
        if (!ready) {
            ADD_FAILURE() << "relay did not register: " << relay.err();
            return out;
        }
        out.relay_id = (*ready)[1];

        Process client({nelvora_bin(), "--test-connect", out.relay_id, "--password", online_.password, "--server",
                        online_.url, "--timeout", std::to_string(15 * test_slowdown())},
                       private_env(dir_.path() + "/client"));
        out.client_code = client.wait_exit(30s);
        drain(client, 5s);
        if (!await.empty()) out.awaited_line_seen = relay.wait_line(await, 5s).has_value();
        // Whatever the host would still send the relay, video included, has its chance.
        std::this_thread::sleep_for(await.empty() ? 1s : 500ms);
        relay.signal(SIGTERM);
        drain(relay, 10s);
        out.client = client.lines();
        out.relay = relay.lines();
        out.host = online_.host->lines();
        out.host_err = online_.host->err();
        return out;
    }

    TempDir dir_;
    OnlineHost online_;
};

struct RefusalCase {
    const char* name;
    bool pass_fingerprints;
    bool stand_in;  // the relay answers the challenge with a proof right for what the host saw
    int client_code;
    std::vector<std::string> client_lines;  // the one line the client prints: any of these
    std::optional<std::string> host_answer;  // the host's answer crossing the relay; none: no answer
    bool controller_proof_sent;              // the real controller sent its proof at all
    bool host_ends_session;                  // a refusal that ends the session, not a retry
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase refusal_cases[] = {
    // The controller proves itself over the relay's fingerprints; the host over its own.
    {"OwnFingerprints", false, false, 2, {"TEST FAIL wrong password"},
     R"(relay host>controller {"t":"result","ok":false,"reason":"wrong-password"})", true, false},
    // The controller sees that the host's certificate is not the one its offer names, keeps
    // its proof and ends the session; the host never sees a proof.
    {"PassedThroughFingerprints", true, false, 3,
     {"TEST FAIL closed: Security check failed: the other side could not prove its identity."}, std::nullopt, false,
     false},
    // A proof that is right for the fingerprints the host was shown: only the host's own check
    // of the certificate its DTLS peer holds stands in the way.
    // The controller's own check and the host's refusal race to end the client.
    {"PassedThroughFingerprintsAndAProofForThem", true, true, 3,
     {"TEST FAIL closed: The connection was refused.",
      "TEST FAIL closed: Security check failed: the other side could not prove its identity."},
     R"(relay host>controller {"t":"result","ok":false,"reason":"handshake"})", false, true},
};

class DtlsRelayRefusal : public DtlsRelay, public testing::WithParamInterface<RefusalCase> {};

TEST_P(DtlsRelayRefusal, NobodyGetsIn) {
    const RefusalCase& c = GetParam();
    std::vector<std::string> flags;
    if (c.pass_fingerprints) flags.push_back("--pass-fingerprints");
    RelayRun r = run(flags, c.stand_in, c.host_ends_session ? "^relay host leg closed$" : "");
    ASSERT_FALSE(r.relay_id.empty());
    const std::string trace = "relay:\n" + joined(r.relay) + "client:\n" + joined(r.client) + "host:\n" + joined(r.host);

    // The relay really sat in the middle: both legs up, each DTLS end its own, the challenge
    // across.
    EXPECT_FALSE(containing(r.relay, R"(relay host>controller {"t":"challenge")").empty()) << trace;
    RelayFingerprints fp = fingerprints(r.relay);
    ASSERT_FALSE(fp.host_offer.empty() || fp.controller_answer.empty() || fp.own_offer.empty() ||
                 fp.own_answer.empty() || fp.host_cert.empty() || fp.controller_cert.empty())
        << trace;
    EXPECT_EQ(fp.host_cert, fp.host_offer) << "the relay's viewer end met the real host";
    EXPECT_EQ(fp.controller_cert, fp.controller_answer) << "the relay's host end met the real controller";
    EXPECT_NE(fp.own_offer, fp.host_offer);
    EXPECT_NE(fp.own_answer, fp.controller_answer);
    if (c.pass_fingerprints) {
        EXPECT_EQ(fp.sent_offer, fp.host_offer) << "the controller was shown the host's fingerprint";
        EXPECT_EQ(fp.sent_answer, fp.controller_answer) << "the host was shown the controller's fingerprint";
    } else {
        EXPECT_EQ(fp.sent_offer, fp.own_offer);
        EXPECT_EQ(fp.sent_answer, fp.own_answer);
    }

    // The client fails the way this case predicts.
    EXPECT_EQ(r.client_code, c.client_code) << trace;
    ASSERT_EQ(r.client.size(), 1u) << trace;
    EXPECT_NE(std::find(c.client_lines.begin(), c.client_lines.end(), r.client[0]), c.client_lines.end()) << trace;

    // What crossed the relay: the controller's proof (or none), the host's answer (or none).
    const auto controller_proofs = containing(containing(r.relay, R"({"t":"auth")"), "controller>host");
    EXPECT_EQ(controller_proofs.size(), c.controller_proof_sent ? 1u : 0u) << trace;
    const auto host_results = containing(r.relay, R"(relay host>controller {"t":"result")");
    if (c.host_answer) {
        EXPECT_EQ(host_results, std::vector<std::string>{*c.host_answer}) << trace;
    } else {
        EXPECT_EQ(host_results, std::vector<std::string>{}) << trace;
    }

    if (c.host_ends_session) {
        EXPECT_TRUE(r.awaited_line_seen) << "the host ends a refused session: " << trace;
    }

    // The host let nobody in, started no capture, took no input and sent no video; it prints
    // nothing about refusals.
    EXPECT_EQ(containing(r.host, "session: "), std::vector<std::string>{}) << trace;
    EXPECT_EQ(containing(r.host, "screen: "), std::vector<std::string>{}) << trace;
    EXPECT_EQ(containing(r.host, "INPUT "), std::vector<std::string>{}) << trace;
    EXPECT_EQ(r.host_err.find("host: "), std::string::npos) << r.host_err;
    EXPECT_EQ(containing(r.relay, "relay frames="), std::vector<std::string>{}) << trace;
    EXPECT_EQ(containing(r.relay, "relay exit frames="), std::vector<std::string>{"relay exit frames=0"}) << trace;
}

INSTANTIATE_TEST_SUITE_P(Modes, DtlsRelayRefusal, testing::ValuesIn(refusal_cases),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The harness itself: a relay that shows the host its own fingerprint and knows the password
// gets in with the same stand-in proof and receives video, so the refusal above comes from the
// passed-through fingerprint alone. The real controller still sees through it.
TEST_F(DtlsRelay, AStandInProofForTheRelaysOwnFingerprintGetsTheRelayIn) {
    RelayRun r = run({}, /*stand_in=*/true, "^relay frames=[1-9]");
    ASSERT_FALSE(r.relay_id.empty());
    const std::string trace = "relay:\n" + joined(r.relay) + "client:\n" + joined(r.client) + "host:\n" + joined(r.host);

    EXPECT_EQ(containing(r.host, "session: " + r.relay_id + " connected").size(), 1u) << trace;
    EXPECT_FALSE(containing(r.relay, R"(relay host>controller {"t":"result","ok":true,)").empty()) << trace;
    EXPECT_TRUE(r.awaited_line_seen) << "video reached the relay: " << trace;

    EXPECT_EQ(r.client_code, 3) << trace;
    EXPECT_EQ(r.client,
              std::vector<std::string>{"TEST FAIL closed: Security check failed: the other side could not prove its identity."})
        << trace;
    EXPECT_EQ(containing(r.host, "INPUT "), std::vector<std::string>{}) << trace;
}

// And without the relay, the same client with the same password gets in.
TEST_F(DtlsRelay, WithoutTheRelayTheSameClientGetsIn) {
    Process client({nelvora_bin(), "--test-connect", online_.id, "--password", online_.password, "--server",
                    online_.url, "--timeout", std::to_string(20 * test_slowdown())},
                   private_env(dir_.path() + "/client"));
    drain(client, 30s);
    EXPECT_EQ(client.wait_exit(0ms), 0) << joined(client.lines()) << client.err();
    EXPECT_FALSE(containing(client.lines(), "TEST OK frames=").empty()) << joined(client.lines());
}

}  // namespace
