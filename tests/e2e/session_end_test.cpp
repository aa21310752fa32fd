// How sessions end against one headless host: a controller's close holds up nobody else's input,
// and what a controller sent before it hung up all arrives, in order.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e_setup.h"
#include "e2e/output_lines.h"

using namespace nelvora::e2e;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

std::string text_msg(const std::string& s) { return R"({"t":"text","s":")" + s + R"("})"; }

struct SessionEnd : ::testing::Test {
    TempDir dir;
    OnlineHost online;
    int controllers = 0;

    void SetUp() override {
        online = start_online_host(dir, dir.path() + "/host");
        ASSERT_FALSE(online.id.empty()) << (online.host ? online.host->err() : "no server");
    }

    // A controller that runs `script` once the host has challenged it.
    std::unique_ptr<Process> controller(const std::string& script) {
        const std::string name = "c" + std::to_string(controllers++);
        const std::string file = dir.path() + "/" + name + ".script";
        std::ofstream(file) << "auth right\nexpect ^host-proof ok$\nexpect ^first-frame$\n" << script;
        return std::make_unique<Process>(
            std::vector<std::string>{hostile_controller_bin(), "--server", online.url, "--connect", online.id,
                                     "--password", online.password, "--script", file},
            private_env(dir.path() + "/" + name));
    }
};

// When each line that starts with `prefix` was read, by the text after it.
std::map<std::string, Clock::time_point> read_times(const Process& p, const std::string& prefix) {
    std::map<std::string, Clock::time_point> times;
    for (const TimedLine& line : p.timed_lines()) {
        if (line.text.starts_with(prefix)) times.emplace(line.text.substr(prefix.size()), line.read_at);
    }
    return times;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

// Three controllers stream; one hangs up and vanishes right after, so the host's close may wait
// for channels that never answer. The keys another one types meanwhile reach the host as fast
// as before.
TEST_F(SessionEnd, AControllerGoingDoesNotHoldUpAnothersKeys) {
    constexpr int KEYS = 200;
    std::string keys;
    for (int i = 0; i < KEYS; ++i) keys += "control-raw " + text_msg("k" + std::to_string(i)) + "\nwait 50\n";
    auto watcher = controller("wait 60000\n");
    auto leaver = controller("wait 4000\nbye\nwait 60000\n");
    auto typist = controller(keys + "wait 500\n");
    ASSERT_TRUE(online.host->wait_line(R"(^session: \d+ disconnected$)", 30s)) << online.host->err();
    leaver->signal(SIGKILL);
    ASSERT_EQ(typist->wait_exit(60s), 0) << typist->err();

    std::optional<Clock::time_point> closed;
    for (const TimedLine& line : online.host->timed_lines()) {
        if (!closed && line.text.ends_with(" disconnected")) closed = line.read_at;
    }
    ASSERT_TRUE(closed);
    const auto sent = read_times(*typist, "> control-raw ");
    const auto injected = read_times(*online.host, "INPUT ");
    std::vector<double> before, during;
    for (int i = 0; i < KEYS; ++i) {
        const std::string msg = text_msg("k" + std::to_string(i));
        ASSERT_TRUE(sent.count(msg) && injected.count(msg)) << msg << " never reached the host";
        const Clock::time_point at = sent.at(msg);
        const double latency = ms(injected.at(msg) - at);
        if (at < *closed - 1s) before.push_back(latency);
        // From just before the host heard the hang-up until well past the second its close may
        // wait for the far side.
        if (at >= *closed - 100ms && at <= *closed + 1500ms) during.push_back(latency);
    }
    ASSERT_GE(before.size(), 5u) << "the leaver went before the typist had typed";
    ASSERT_GE(during.size(), 5u) << "the close came after the typist had finished: keys from "
                                 << ms(sent.begin()->second - *closed) << " ms to " << ms(sent.rbegin()->second - *closed)
                                 << " ms after it\n" << joined(online.host->lines()) << joined(leaver->lines());
    const double before_max = *std::max_element(before.begin(), before.end());
    const double during_max = *std::max_element(during.begin(), during.end());
    std::printf("key to injection: %zu keys before the close, median %.1f ms, max %.1f ms; "
                "%zu keys during its close, median %.1f ms, max %.1f ms\n",
                before.size(), median(before), before_max, during.size(), median(during), during_max);
    RecordProperty("before_median_ms", std::to_string(median(before)));
    RecordProperty("during_median_ms", std::to_string(median(during)));
    RecordProperty("before_max_ms", std::to_string(before_max));
    RecordProperty("during_max_ms", std::to_string(during_max));
    // A close that waited for the far side held the keys behind it for half a second.
    EXPECT_LT(during_max, before_max + 250.0 * test_slowdown());
}

// A controller sends a burst of input and its hang-up and ends at once, round after round: the
// host injects every message, in order, before the session ends. NELVORA_HANG_UP_ROUNDS runs
// more rounds (a stress run by hand).
TEST_F(SessionEnd, ABurstAndAHangUpAtOnceArriveWholeAndInOrder) {
    int rounds = 3;
    if (const char* wanted = std::getenv("NELVORA_HANG_UP_ROUNDS")) rounds = std::max(1, std::atoi(wanted));
    constexpr int BURST = 100;
    std::vector<std::string> expected;
    for (int round = 0; round < rounds; ++round) {
        std::string script;
        for (int i = 0; i < BURST; ++i) {
            const std::string msg = text_msg("r" + std::to_string(round) + "m" + std::to_string(i));
            script += "control-raw " + msg + "\n";
            expected.push_back("INPUT " + msg);
        }
        auto leaver = controller(script + "bye\n");
        ASSERT_EQ(leaver->wait_exit(60s), 0) << "round " << round << ": " << leaver->err();
        ASSERT_TRUE(online.host->wait_line(R"(^session: \d+ disconnected$)", 10s)) << "round " << round;
        const auto injected = online.host->lines_starting("INPUT ", expected.size(), 5s);
        ASSERT_EQ(injected, expected) << "round " << round;
    }
}
