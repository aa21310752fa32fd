// A flood of pointer moves against a host that injects into a real X server (a private Xvfb):
// a key sent after the flood must not wait behind it, and the flood must not pile up in memory.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/e2e_setup.h"
#include "platform/x_probe.h"
#include "platform/xvfb_server.h"

using namespace nelvora::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int FLOOD = 20000;
constexpr unsigned KEY_A = 38;  // the X keycode of "KeyA"

long rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

TEST(InputFlood, KeyAfterTwentyThousandPointerMovesIsInjectedAtOnce) {
    nelvora::testing::XvfbServer xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << xvfb.error();
    nelvora::testing::XProbe probe(xvfb.display());
    ASSERT_TRUE(probe.ok());

    TempDir dir;
    const std::string root = dir.path() + "/host";
    fs::create_directories(root + "/config");
    std::ofstream(root + "/config/config.json")
        << R"({"capture_pipeline": "videotestsrc is-live=true ! video/x-raw,format=I420,width=320,height=180,)"
           R"(framerate=15/1 ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=600 bframes=0 )"
           R"(threads=1 ! video/x-h264,profile=constrained-baseline"})";
    auto server = start_server(dir);
    ASSERT_GT(server.port, 0) << server.process->err();
    auto env = private_env(root);
    env["DISPLAY"] = xvfb.display();  // no test source: input goes through the XTest injector
    // AddressSanitizer holds freed blocks back in a quarantine, so every freed message would
    // count as growth; without it the figure is what the host really keeps.
    if (const char* asan = std::getenv("ASAN_OPTIONS")) env["ASAN_OPTIONS"] = std::string(asan) + ":quarantine_size_mb=0";
    Process host({nelvora_bin(), "--headless", "--server", ws_url(server.port)}, env);
    auto ready = host.wait_line(R"(^ready: id=(\d+) password=(\S+)$)", 20s);
    ASSERT_TRUE(ready) << host.err();

    const std::string script_file = dir.path() + "/flood.script";
    {
        std::ofstream script(script_file);
        script << "auth right\nexpect ^host-proof ok$\nexpect ^first-frame$\nframes\n";
        for (int i = 0; i < FLOOD; ++i) {
            char step[96];
            std::snprintf(step, sizeof step, "control-raw {\"t\":\"mm\",\"x\":%.4f,\"y\":%.4f}\n", (i % 997) / 997.0,
                          (i % 499) / 499.0);
            script << step;
        }
        script << "control-raw {\"t\":\"kd\",\"code\":\"KeyA\",\"r\":false}\n"
               << "control-raw {\"t\":\"ku\",\"code\":\"KeyA\"}\nwait 2000\nframes\n";
    }
    Process controller({hostile_controller_bin(), "--server", ws_url(server.port), "--connect", (*ready)[1],
                        "--password", (*ready)[2], "--script", script_file},
                       private_env(dir.path() + "/c1"));
    ASSERT_TRUE(controller.wait_line("^frames ", 30s)) << controller.err();
    const long rss_before = rss_kib(host.pid());

    ASSERT_TRUE(controller.wait_line(R"(^> control-raw \{"t":"kd")", 60s)) << controller.err();
    const auto key_sent = std::chrono::steady_clock::now();
    auto events = probe.events(1, 20s * test_slowdown());
    const double latency_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - key_sent).count();
    ASSERT_EQ(events.size(), 1u) << "the key never came";
    EXPECT_EQ(events[0], (nelvora::testing::XInputEvent{true, true, KEY_A}));
    std::printf("key injected %.0f ms after it was sent behind %d pointer moves\n", latency_ms, FLOOD);
    RecordProperty("key_latency_ms", std::to_string(latency_ms));
    // The sender's own transport of the whole flood is in this figure too; two seconds are well
    // above it and well below the nine or so the moves took when each waited for the X server.
    EXPECT_LT(latency_ms, 2000.0 * test_slowdown());

    ASSERT_TRUE(controller.wait_line("^frames ", 10s)) << controller.err();
    EXPECT_FALSE(controller.wait_line("^(closed|failed |send-error)", 0ms)) << "the session lived through the flood";
    const long rss_after = rss_kib(host.pid());
    EXPECT_LT(rss_after - rss_before, 32 * 1024) << "host memory grew from " << rss_before << " to " << rss_after
                                                  << " kB";
    EXPECT_EQ(controller.wait_exit(20s), 0) << controller.err();
}
