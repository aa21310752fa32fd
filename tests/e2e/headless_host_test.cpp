// A headless host against the local signalling server, as real processes in a private network.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "e2e/e2e_setup.h"

using namespace nelvora::e2e;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<Process> start_host(const TempDir& dir, const std::string& url) {
    return std::make_unique<Process>(
        std::vector<std::string>{nelvora_bin(), "--headless", "--test-source", "--server", url}, private_env(dir.path()));
}

}  // namespace

TEST(HeadlessHost, PrintsReadyOnceAndComesBackWithTheSameIdAfterTheServerRestarts) {
    TempDir dir;
    auto server = start_server(dir);
    ASSERT_GT(server.port, 0) << server.process->err();

    auto host = start_host(dir, ws_url(server.port));
    auto ready = host->wait_line(R"(^ready: id=(\d+) password=([a-z2-9]{8})$)", 20s);
    ASSERT_TRUE(ready) << host->err();
    const std::string id = (*ready)[1];
    const std::string password = (*ready)[2];
    for (char c : password) EXPECT_EQ(std::string("ilo01").find(c), std::string::npos);

    // The server goes away: the host reports the client's reason.
    server.process->signal(SIGTERM);
    ASSERT_TRUE(server.process->wait_exit(5s));
    auto offline = host->wait_line(R"(^offline: (.+)$)", 15s);
    ASSERT_TRUE(offline) << host->err();

    // Back on the same port: the host registers again and keeps its ID. Its ready line is the
    // same as before, so it is not printed a second time.
    auto again = start_server(dir, {}, server.port);
    ASSERT_EQ(again.port, server.port);
    EXPECT_TRUE(again.process->wait_line("^registered " + id + "$", 20s)) << again.process->err();
    EXPECT_FALSE(host->wait_line(R"(^ready: )", 1s)) << "an identical ready line is printed only once";
    EXPECT_EQ(host->wait_exit(0ms), std::nullopt) << "the host keeps running";
}

TEST(HeadlessHost, KeepsItsIdAcrossRestartsOfTheHost) {
    TempDir dir;
    auto server = start_server(dir);
    ASSERT_GT(server.port, 0);
    std::string first_id;
    for (int run = 0; run < 2; ++run) {
        auto host = start_host(dir, ws_url(server.port));
        auto ready = host->wait_line(R"(^ready: id=(\d+) )", 20s);
        ASSERT_TRUE(ready) << host->err();
        if (run == 0) first_id = (*ready)[1];
        else EXPECT_EQ((*ready)[1], first_id);
    }
}

TEST(HeadlessHost, WithoutAServerSaysSo) {
    TempDir dir;
    auto host = std::make_unique<Process>(std::vector<std::string>{nelvora_bin(), "--headless"}, private_env(dir.path()));
    EXPECT_TRUE(host->wait_line(R"(^offline: no server known yet \(pass --server <url>\)$)", 15s)) << host->err();
}

TEST(HeadlessHost, RefusedConnectionIsReportedWithTheClientsReason) {
    TempDir dir;
    auto host = start_host(dir, "ws://127.0.0.1:1");
    auto offline = host->wait_line(R"(^offline: (.+)$)", 15s);
    ASSERT_TRUE(offline) << host->err();
    EXPECT_NE((*offline)[1].str().find("refused"), std::string::npos) << (*offline)[1];
}

TEST(HeadlessHostSlow, ServerThatNeverAnswersTheUpgradeTimesOutAfterTwelveSeconds) {
    TempDir dir;
    auto server = start_server(dir, {"--stall"});
    ASSERT_GT(server.port, 0);
    auto started = std::chrono::steady_clock::now();
    auto host = start_host(dir, ws_url(server.port));
    auto offline = host->wait_line(R"(^offline: (.+)$)", 25s);
    ASSERT_TRUE(offline) << host->err();
    EXPECT_EQ((*offline)[1], "connection timed out");
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 12s);  // the time-out, then the 3-second hold before it is shown
    EXPECT_LT(waited, 12s + 10s * test_slowdown());
}
