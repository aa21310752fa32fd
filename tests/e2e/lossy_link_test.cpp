// Sessions on a poor link: nft drops 10 % of the peers' packets at random, both ways, and starts
// stream and keep their picture; or it caps their rate, and a transfer the deadline cuts short
// says how far it came.
// The figures over many starts come from tests/e2e/lossy-link, outside the test run.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_setup.h"
#include "e2e/namespaced_host.h"
#include "e2e/link_rules.h"
#include "e2e/output_lines.h"

using namespace nelvora::e2e;
using namespace std::chrono_literals;

namespace {

constexpr int LOSS_PERCENT = 10;

struct LossyLink : testing::Test {
    TempDir dir;
    OnlineHost online;

    void SetUp() override { start_namespaced_host(dir, online); }
};

// Two rounds of as many starts at once as the host takes, so that the rare stalls of a start
// show within one run: each must stream within a bound well inside the controller's own
// time-out of 30 s, and its window must have no still stretch of 3 s while the test source moves.
TEST_F(LossyLink, SessionsStartAndKeepTheirPictureAtTenPercentLoss) {
    LinkRule loss(random_udp_drop(LOSS_PERCENT));
    ASSERT_TRUE(loss.ok()) << "nft refused the rule";
    constexpr int ROUNDS = 2;
    constexpr int AT_ONCE = 4;  // the host's limit of controllers
    const int bound_s = 15 * test_slowdown();
    for (int round = 0; round < ROUNDS; ++round) {
        std::vector<std::unique_ptr<Process>> probes;
        for (int i = 0; i < AT_ONCE; ++i) {
            probes.push_back(start_probe(online, dir.path() + "/c" + std::to_string(round * AT_ONCE + i),
                                         {"--seconds", "6", "--timeout", std::to_string(bound_s + 10)}));
        }
        for (auto& probe : probes) {
            auto dialled = probe->wait_line(R"(^probe dialled ms=([\d.]+))", 30s);
            ASSERT_TRUE(dialled) << probe->err();
            auto first = probe->wait_line(R"(^probe first-frame ms=([\d.]+))", std::chrono::seconds(bound_s + 10));
            ASSERT_TRUE(first) << joined(probe->lines());
            EXPECT_LT(std::stod((*first)[1]) - std::stod((*dialled)[1]), bound_s * 1000.0)
                << "a start took longer than the bound";
        }
        for (auto& probe : probes) {
            auto stream = probe->wait_line(R"(^probe stream .* max_gap_ms=(\d+))", 20s);
            ASSERT_TRUE(stream) << joined(probe->lines());
            EXPECT_LT(std::stoi((*stream)[1]), 3000) << "the picture stood still: " << (*stream)[0];
        }
        // The next round starts once the host has let this one's controllers go.
        EXPECT_EQ(online.host->lines_starting("session: ", 2 * AT_ONCE * (round + 1), 30s).size(),
                  std::size_t(2 * AT_ONCE * (round + 1)));
    }
}

TEST_F(LossyLink, ATransferCutShortByTheDeadlineReportsTheBytesItSent) {
    const std::string blob = dir.path() + "/blob.bin";
    {
        std::ofstream out(blob, std::ios::binary);
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 16; ++i) out << chunk;
    }
    // 2 Mbit/s for video and file together: 16 MiB cannot arrive in time. The time-out leaves
    // room for a slow start and the client's 30 frames before its transfer begins. The cap acts
    // where packets leave, as a sender's own limited uplink: this tests the deadline's report,
    // and a policer on the way in now and then stalls the file channel's first chunks past it.
    LinkRule cap(udp_rate_cap(250), Hook::Output);
    ASSERT_TRUE(cap.ok()) << "nft refused the rule";
    auto client = start_client(online, dir.path() + "/client",
                               {"--no-input", "--send", blob, "--timeout", std::to_string(30 * test_slowdown())});
    const auto code = client->wait_exit(std::chrono::seconds(60 * test_slowdown()));
    ASSERT_EQ(code, 4) << joined(client->lines()) << client->err();
    const auto lines = client->lines();
    ASSERT_EQ(lines.size(), 3u) << joined(lines);
    std::smatch sent;
    ASSERT_TRUE(std::regex_match(lines[1], sent, std::regex(R"(^TEST transfer done=false failed=false bytes=(\d+) note=.+)")))
        << lines[1];
    EXPECT_GT(std::stoull(sent[1]), 0u) << joined(lines);
    EXPECT_EQ(lines[2], "TEST FAIL timeout transfer bytes=" + std::string(sent[1]) + " total=16777216");
}

}  // namespace
