// A far side that goes silent: a short outage is ridden out, a vanished peer ends the session on
// the side that is left within 30 s. The outage takes the namespace's loopback down, which carries
// every packet between the two processes (their addresses are all local).

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "e2e/e2e_setup.h"
#include "e2e/namespaced_host.h"

using namespace nelvora::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

bool set_loopback(bool up) {
    return std::system(up ? "ip link set lo up" : "ip link set lo down") == 0;
}

// Threads of `pid` whose name starts with `prefix`: GStreamer names a streaming thread after its pad.
int threads_named(pid_t pid, const std::string& prefix) {
    int n = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name.starts_with(prefix)) ++n;
    }
    return n;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct VanishedPeer : ::testing::Test {
    TempDir dir;
    OnlineHost online;

    void SetUp() override { start_namespaced_host(dir, online); }
    void TearDown() override { set_loopback(true); }

    std::unique_ptr<Process> streaming_probe() {
        return std::make_unique<Process>(
            std::vector<std::string>{stream_probe_bin(), "--connect", online.id, "--password", online.password,
                                     "--server", online.url, "--warmup", "0", "--seconds", "120", "--timeout", "120",
                                     "--ticks"},
            private_env(dir.path() + "/c1"));
    }
};

std::optional<long> next_tick_frames(Process& p, std::chrono::milliseconds timeout) {
    auto tick = p.wait_line(R"(^probe tick n=\d+ frames=(\d+) )", timeout);
    if (!tick) return std::nullopt;
    return std::stol((*tick)[1]);
}

}  // namespace

TEST_F(VanishedPeer, TenSecondOutageIsRiddenOutAndAKilledControllerEndsTheSessionAndCapture) {
    auto probe = streaming_probe();
    ASSERT_TRUE(probe->wait_line("^probe window-start", 30s)) << probe->err();
    ASSERT_TRUE(online.host->wait_line(R"(^session: \S+ connected$)", 5s));
    ASSERT_TRUE(online.host->wait_line(R"(^screen: sharing started )", 10s));
    ASSERT_TRUE(next_tick_frames(*probe, 5s));
    const int capture_threads = threads_named(online.host->pid(), "videotestsrc");
    ASSERT_GT(capture_threads, 0) << "the capture's source thread is not where it was looked for";

    ASSERT_TRUE(set_loopback(false));
    std::this_thread::sleep_for(10s);  // the outage itself
    ASSERT_TRUE(set_loopback(true));

    // The picture comes back: a tick later than the outage counts more frames than one during it.
    probe->wait_line("(?!x)x", 0ms);  // skips the ticks from before
    auto during = next_tick_frames(*probe, 5s);
    ASSERT_TRUE(during) << probe->err();
    std::optional<long> resumed;
    const auto until = Clock::now() + 15s * test_slowdown();
    while (Clock::now() < until && (!resumed || *resumed <= *during + 10)) resumed = next_tick_frames(*probe, 5s);
    ASSERT_TRUE(resumed && *resumed > *during + 10) << "no frames after the outage: " << probe->err();
    EXPECT_FALSE(online.host->wait_line(R"(^session: \S+ disconnected$)", 0ms)) << "the session ended";

    // The controller vanishes: the host ends its session and, with no one left, the capture.
    probe->signal(SIGKILL);
    ASSERT_TRUE(probe->wait_exit(5s));
    const auto killed = Clock::now();
    ASSERT_TRUE(online.host->wait_line(R"(^session: \S+ disconnected$)", 30s)) << online.host->err();
    const double noticed = seconds_since(killed);
    RecordProperty("host_noticed_s", std::to_string(noticed));
    std::printf("host noticed the killed controller after %.1f s\n", noticed);
    // A stopped pipeline's threads may idle in GLib's thread pool under their old names until
    // it ends them, 15 s later; a running capture's thread never goes.
    const auto stopping = Clock::now() + 20s * test_slowdown();
    while (threads_named(online.host->pid(), "videotestsrc") > 0 && Clock::now() < stopping) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(threads_named(online.host->pid(), "videotestsrc"), 0) << "the capture still runs";
}

TEST_F(VanishedPeer, ControllerOfAKilledHostEndsItsSession) {
    auto probe = streaming_probe();
    ASSERT_TRUE(probe->wait_line("^probe window-start", 30s)) << probe->err();
    ASSERT_TRUE(next_tick_frames(*probe, 5s));

    online.host->signal(SIGKILL);
    ASSERT_TRUE(online.host->wait_exit(5s));
    const auto killed = Clock::now();
    EXPECT_TRUE(probe->wait_line(R"(^probe FAIL )", 30s)) << probe->err();
    const double noticed = seconds_since(killed);
    RecordProperty("controller_noticed_s", std::to_string(noticed));
    std::printf("controller noticed the killed host after %.1f s\n", noticed);
    EXPECT_TRUE(probe->wait_exit(5s));
}
