// Several controllers at once against one headless host: one capture for all, four at most.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "e2e/e2e_setup.h"

using namespace nelvora::e2e;
using namespace std::chrono_literals;

namespace {

// `rfind(prefix, 0) == 0` is a starts-with test, and the bool adds 0 or 1.
int count_lines(const Process& p, const std::string& prefix) {
    int n = 0;
    for (const auto& line : p.lines()) n += line.rfind(prefix, 0) == 0;
    return n;
}

// Copies the host's connection details and takes the host process out of `online`, leaving
// `online.host` empty.
struct SharedCapture : ::testing::Test {
    TempDir dir;
    OnlineHost online;
    std::string url, id, password;
    std::unique_ptr<Process> host;

    void SetUp() override {
        online = start_online_host(dir, dir.path() + "/host");
        ASSERT_FALSE(online.id.empty()) << (online.host ? online.host->err() : "no server");
        url = online.url;
        id = online.id;
        password = online.password;
        host = std::move(online.host);
    }
};

}  // namespace

TEST_F(SharedCapture, FourControllersShareOneEncoderAndAFifthIsTurnedAway) {
    Process& host = *this->host;

    // Each probe streams from the start (warm-up 0) and gives up after 60 s.
    auto probe = [&](const std::string& name, const std::string& seconds) {
        return std::make_unique<Process>(
            std::vector<std::string>{stream_probe_bin(), "--connect", id, "--password", password, "--server", url,
                                     "--warmup", "0", "--seconds", seconds, "--timeout", "60"},
            private_env(dir.path() + "/" + name));
    };
    std::vector<std::unique_ptr<Process>> probes;
    // Slower programs stream for longer at a lower rate: the fifth still comes while all four
    // stream, and the frame count stays comparable.
    const std::string seconds = std::to_string(6 * test_slowdown());
    for (int i = 0; i < 4; ++i) probes.push_back(probe("c" + std::to_string(i), seconds));
    // Only after all four show a window is the host known to hold four sessions when the fifth
    // asks.
    for (auto& p : probes) ASSERT_TRUE(p->wait_line("^probe window-start", 30s)) << p->err();

    // All four stream now; a fifth request finds the host full.
    auto fifth = probe("c4", "1");
    // A full host shows to the fifth as the other side hanging up.
    EXPECT_TRUE(fifth->wait_line("^probe FAIL closed: The other device hung up\\.$", 20s)) << fifth->err();

    for (auto& p : probes) {
        auto stream = p->wait_line(R"(^probe stream frames=(\d+) )", 20s);
        ASSERT_TRUE(stream) << p->err();
        // At about 30 frames a second over 6 s a probe gets near 180, so 60 leaves room; slower
        // builds stream that many times longer.
        EXPECT_GT(std::stoi((*stream)[1]), 60) << "about 30 frames a second for 6 seconds";
        EXPECT_EQ(p->wait_exit(20s), 0);
    }
    // Each call takes one more disconnect line, so this needs four of them.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(host.wait_line("^session: .* disconnected$", 10s));
    int connected = 0;
    // " disconnected" does not end with " connected" (the character before "connected" is 's'), so
    // only connects are counted.
    for (const auto& line : host.lines()) connected += line.ends_with(" connected") && line.rfind("session: ", 0) == 0;
    EXPECT_EQ(connected, 4) << "the fifth was never let in";
    EXPECT_EQ(count_lines(host, "screen: sharing started ("), 1) << "one encoder for all";
}

TEST_F(SharedCapture, SlowAControllerThatVanishesIsDropped) {
    Process& host = *this->host;
    Process probe({stream_probe_bin(), "--connect", id, "--password", password, "--server", url,
                   "--warmup", "0", "--seconds", "300", "--timeout", "300"},
                  private_env(dir.path() + "/c"));
    ASSERT_TRUE(probe.wait_line("^probe window-start", 30s)) << probe.err();
    probe.signal(SIGKILL);  // no goodbye, no closed channel: the connection just goes silent
    // wait_exit gives an empty optional if the child is not reaped in time.
    ASSERT_TRUE(probe.wait_exit(5s));

    // The host must notice the silence by itself; 90 s is scaled by test_slowdown.
    EXPECT_TRUE(host.wait_line("^session: .* disconnected$", 90s)) << "a silent peer must not hold the host for ever";
}
