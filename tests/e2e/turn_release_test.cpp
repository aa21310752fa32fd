// A session's TURN allocations end with it. A real TURN server (coturn, long-term credentials)
// runs on the namespace's own address and is handed to both sides by the signalling server;
// its log tells which allocations it made and which it deleted.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/e2e_setup.h"
#include "e2e/output_lines.h"

using namespace nelvora::e2e;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* TURN_ADDRESS = "192.0.2.1";  // the namespace's own; nothing leaves it

// coturn in the foreground, logging every allocation to its standard output.
struct TurnServer {
    std::unique_ptr<Process> process;

    explicit TurnServer(const TempDir& dir) {
        const std::string conf = dir.path() + "/turnserver.conf";
        std::ofstream(conf) << "";  // none of the system's settings
        process = std::make_unique<Process>(std::vector<std::string>{
            "/usr/bin/turnserver", "-c", conf, "--log-file", "stdout", "--simple-log", "-v", "--no-cli", "--no-tls",
            "--no-dtls", "--listening-ip", TURN_ADDRESS, "--relay-ip", TURN_ADDRESS, "--listening-port", "3478",
            "--min-port", "49152", "--max-port", "49215", "--lt-cred-mech", "--user", "nelvora:turn-secret",
            "--realm", "nelvora.test", "--userdb", dir.path() + "/turndb", "--pidfile", dir.path() + "/turn.pid"});
    }

    static std::string ice_servers() {
        return std::string(R"([{"urls":"turn:)") + TURN_ADDRESS +
               R"(:3478?transport=udp","username":"nelvora","credential":"turn-secret"}])";
    }

    // How many allocations it made in all.
    std::size_t made() const {
        static const std::regex made(R"(session \d+: new, realm=)");
        std::size_t count = 0;
        for (const std::string& line : process->lines()) count += std::regex_search(line, made) ? 1 : 0;
        return count;
    }

    // Follows the log until `wanted` holds of the allocations open (made and not yet deleted),
    // at most `timeout`; their count at the end.
    template <typename Wanted>
    std::size_t wait_open(Wanted wanted, Clock::duration timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!wanted(open.size())) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms) break;
            auto line = process->wait_line(R"(session (\d+): (new, realm=|delete:|closed \(2nd stage\)))", left);
            if (!line) break;
            if ((*line)[2].str().starts_with("new")) {
                open.insert((*line)[1]);
            } else {
                open.erase((*line)[1]);
            }
        }
        return open.size();
    }

    std::set<std::string> open;  // as far as the log was followed
};

// Who ends the session: the controller's hang-up (the host runs on), or a SIGTERM to either.
enum class End { ControllerHangsUp, HostStops, ControllerStops };

struct TurnRelease : ::testing::TestWithParam<End> {
    TempDir dir;
};

}  // namespace

// Both sides allocate on the server as the session starts; once it has ended, none is left.
TEST_P(TurnRelease, NoAllocationOutlivesTheSession) {
    TurnServer turn(dir);
    ASSERT_TRUE(turn.process->wait_line(R"(listener opened on\s*:?\s*192\.0\.2\.1:3478)", 10s * test_slowdown()))
        << turn.process->err() << joined(turn.process->lines());
    OnlineHost online = start_online_host(dir, dir.path() + "/host", {}, {"--ice", TurnServer::ice_servers()});
    ASSERT_FALSE(online.id.empty()) << (online.host ? online.host->err() : "no server");

    const End end = GetParam();
    const std::string root = dir.path() + "/controller";
    std::unique_ptr<Process> controller =
        end == End::ControllerHangsUp ? start_client(online, root, {}) : start_probe(online, root, {"--hold"});
    ASSERT_TRUE(controller->wait_line(end == End::ControllerHangsUp ? "^TEST OK" : "^probe window-start",
                                      40s * test_slowdown()))
        << controller->err() << joined(controller->lines());
    // ICE gathers a relay candidate on every TURN server it is given, whichever path wins.
    ASSERT_GE(turn.wait_open([](std::size_t n) { return n >= 2; }, 10s * test_slowdown()), 2u)
        << "each side allocates\n" << joined(turn.process->lines());

    // The test client hangs up right after its line; a stopped program has ended its sessions
    // once it has exited.
    Process& stopped = end == End::HostStops ? *online.host : *controller;
    if (end != End::ControllerHangsUp) {
        stopped.signal(SIGTERM);
        ASSERT_TRUE(stopped.wait_exit(20s * test_slowdown())) << stopped.err();
    }
    const Clock::time_point ended = Clock::now();
    const std::size_t left = turn.wait_open([](std::size_t n) { return n == 0; }, 5s * test_slowdown());
    const double after_ms = std::chrono::duration<double, std::milli>(Clock::now() - ended).count();
    std::printf("allocations made %zu, left %zu, %.0f ms after the end\n", turn.made(), left, after_ms);
    EXPECT_EQ(left, 0u) << joined(turn.process->lines());
    if (end == End::ControllerHangsUp) {
        EXPECT_EQ(controller->wait_exit(20s * test_slowdown()), 0) << controller->err();
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, TurnRelease,
                         ::testing::Values(End::ControllerHangsUp, End::HostStops, End::ControllerStops),
                         [](const auto& info) {
                             switch (info.param) {
                                 case End::ControllerHangsUp: return "ControllerHangsUp";
                                 case End::HostStops: return "HostStops";
                                 case End::ControllerStops: return "ControllerStops";
                             }
                             return "";
                         });
