// The engine's start-up lookup of a signalling server through the update feed.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "config/config_store.h"
#include "engine/engine.h"
#include "update/feed_servers.h"

using namespace nelvora;
namespace nt = nelvora::testing;
using namespace std::chrono_literals;

namespace {

std::vector<ServerStatus> statuses_until_quiet(EngineHandle& handle, std::chrono::milliseconds quiet) {
    std::vector<ServerStatus> seen;
    // The engine's start (it derives the password key first) may take longer than `quiet`.
    auto event = handle.events.recv_for(10s);
    for (; event; event = handle.events.recv_for(quiet)) {
        if (auto* server = std::get_if<ui_event::Server>(&*event)) seen.push_back(server->status);
    }
    return seen;
}

struct ServerLookup : ::testing::Test {
    nt::TempDir dir;
    nt::ScopedEnv env;
    nt::TestAuthority ca = nt::make_test_authority(dir.path() / "ca", "lookup");
    nt::HttpsFileServer feed{dir.path() / "feed", ca};
    std::string server_url = "ws://127.0.0.1:" + std::to_string(nt::closed_port()) + "/";

    void SetUp() override {
        env.set("NELVORA_CONFIG_DIR", (dir.path() / "config").string());
        env.set("NELVORA_TEST_ROOTS", ca.ca_cert.string());
        env.set("NELVORA_TEST_FEED_PORTS", std::to_string(feed.port()) + "," + std::to_string(nt::closed_port()));
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) env.unset(name);
        feed.put("/nelvora/latest.json", R"({"version":"0.1.2","server":")" + server_url + "\"}");
    }
    // The engine stops once a test drops its handle; the feed, the variables and the process's
    // exit handlers must not go away under it.
    void TearDown() override { EXPECT_TRUE(wait_for_engines(10s)); }
};

TEST_F(ServerLookup, WithNoServerConfiguredTheFeedsServerIsStoredAndUsed) {
    EngineHandle handle = start_engine(EngineOptions{});
    auto seen = statuses_until_quiet(handle, 1500ms);
    ASSERT_GE(seen.size(), 2u);
    auto* offline = std::get_if<server_status::Offline>(&seen[0]);
    ASSERT_NE(offline, nullptr);
    EXPECT_EQ(offline->reason, "");
    EXPECT_TRUE(std::holds_alternative<server_status::Connecting>(seen[1]));
    EXPECT_EQ(load_config().server_auto, server_url);
    handle.commands.reset();
}

TEST_F(ServerLookup, AGivenServerMeansNoLookup) {
    EngineOptions options;
    options.server_override = server_url;
    EngineHandle handle = start_engine(options);
    auto seen = statuses_until_quiet(handle, 1s);
    ASSERT_GE(seen.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<server_status::Connecting>(seen[0]));
    EXPECT_EQ(load_config().server_auto, "");
    handle.commands.reset();
}

}  // namespace
