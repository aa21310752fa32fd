// Controllers of a headless host that shares a real X screen (a private Xvfb) on which nothing
// changes: the host sends its first frames (a second at the full rate, then the repeats that
// refine them) and then nothing, and neither side takes the silence for a failure.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "e2e/e2e_setup.h"
#include "e2e/output_lines.h"
#include "platform/xvfb_server.h"

using namespace nelvora::e2e;
using namespace std::chrono_literals;

namespace {

struct StillScreen : ::testing::Test {
    nelvora::testing::XvfbServer xvfb;
    TempDir dir;
    Server server;
    std::unique_ptr<Process> host;
    std::string id, password;

    void SetUp() override {
        ASSERT_FALSE(xvfb.display().empty()) << xvfb.error();
        server = start_server(dir);
        ASSERT_GT(server.port, 0) << server.process->err();
        auto env = private_env(dir.path() + "/host");
        env["DISPLAY"] = xvfb.display();
        host = std::make_unique<Process>(std::vector<std::string>{nelvora_bin(), "--headless", "--server", ws_url(server.port)}, env);
        auto ready = host->wait_line(R"(^ready: id=(\d+) password=(\S+)$)", 20s);
        ASSERT_TRUE(ready) << host->err();
        id = (*ready)[1];
        password = (*ready)[2];
    }
};

}  // namespace

TEST_F(StillScreen, TheTestClientGetsItsFrames) {
    Process client({nelvora_bin(), "--test-connect", id, "--password", password, "--server", ws_url(server.port),
                    "--timeout", std::to_string(30 * test_slowdown())},
                   private_env(dir.path() + "/client"));
    auto ok = client.wait_line(R"(^TEST OK frames=(\d+) size=1280x720$)", 40s * test_slowdown());
    ASSERT_TRUE(ok) << joined(client.lines()) << client.err();
    EXPECT_GE(std::stoull((*ok)[1]), 30u);
    EXPECT_EQ(client.wait_exit(10s), 0);
    EXPECT_TRUE(host->wait_line("^screen: sharing started \\(", 0ms)) << joined(host->lines());
}

TEST_F(StillScreen, ASilentSessionOutlivesTheConsentLimit) {
    // Longer than the 22 s after which a peer that hears nothing gives the other up.
    Process probe({stream_probe_bin(), "--connect", id, "--password", password, "--server", ws_url(server.port),
                   "--warmup", "3", "--seconds", "27", "--timeout", std::to_string(90 * test_slowdown())},
                  private_env(dir.path() + "/probe"));
    auto stream = probe.wait_line(R"(^probe stream frames=(\d+) )", 60s * test_slowdown());
    ASSERT_TRUE(stream) << joined(probe.lines()) << probe.err();
    EXPECT_EQ(std::stoi((*stream)[1]), 0) << "once its first frames are refined a still screen sends nothing";
    EXPECT_EQ(probe.wait_exit(20s), 0) << joined(probe.lines());
    EXPECT_FALSE(probe.wait_line("^probe FAIL", 0ms));
    // The host let it go only when it hung up.
    EXPECT_TRUE(host->wait_line(R"(^session: \S+ disconnected$)", 10s)) << joined(host->lines());
}
