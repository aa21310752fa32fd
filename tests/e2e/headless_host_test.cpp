// A headless host against the local signalling server, as real processes in a private network.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>

#include "e2e/process.h"

using namespace nelvora::e2e;
using namespace std::chrono_literals;

namespace {

int read_port(const std::string& file, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(file);
        int port = 0;
        if (in >> port && port > 0) return port;
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

struct Server {
    std::unique_ptr<Process> process;
    int port = 0;
};

Server start_server(const TempDir& dir, std::vector<std::string> extra = {}, int port = 0) {
    std::string port_file = dir.path() + "/port-" + std::to_string(std::rand());
    std::vector<std::string> argv = {signal_server_bin(),  "--port", std::to_string(port), "--port-file",
                                     port_file,            "--ids-file", dir.path() + "/ids.json"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    Server server;
    server.process = std::make_unique<Process>(argv);
    server.port = read_port(port_file, 10s);
    return server;
}

std::map<std::string, std::string> host_env(const TempDir& dir) {
    return {{"NELVORA_CONFIG_DIR", dir.path() + "/config"},
            {"NELVORA_INBOX", dir.path() + "/inbox"},
            {"XDG_CONFIG_HOME", dir.path() + "/xdg-config"},
            {"XDG_CACHE_HOME", dir.path() + "/xdg-cache"},
            {"TMPDIR", dir.path()},
            {"NELVORA_NO_UPDATE", "1"}};
}

std::unique_ptr<Process> start_host(const TempDir& dir, const std::string& url) {
    return std::make_unique<Process>(
        std::vector<std::string>{nelvora_bin(), "--headless", "--test-source", "--server", url}, host_env(dir));
}

std::string ws_url(int port) { return "ws://127.0.0.1:" + std::to_string(port); }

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
    auto host = std::make_unique<Process>(std::vector<std::string>{nelvora_bin(), "--headless"}, host_env(dir));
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
    EXPECT_LT(waited, 22s);
}
