// A headless host on a private GNOME Wayland desktop: the screen through the desktop portal, the
// consent dialog answered as its user would, the tests' own window on the screen.

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>

#include "e2e/e2e_setup.h"
#include "e2e/process.h"
#include "e2e/wayland_desktop.h"

namespace nelvora::e2e {
namespace {

using namespace std::chrono_literals;

// The dialog's user gave `code` as the answer (0 shared, 1 refused); else what the answerer said.
::testing::AssertionResult answered(Process& answer, int code) {
    if (answer.wait_line("^answered " + std::to_string(code) + "$", 30s * test_slowdown())) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the dialog was not answered " << code << ": "
                                         << ::testing::PrintToString(answer.lines()) << answer.err();
}

class WaylandHost : public ::testing::Test {
protected:
    void SetUp() override { start(true); }

    void start(bool with_host) {
        if (!desktop.error().empty()) {
            if (desktop.missing()) GTEST_SKIP() << desktop.error();
            FAIL() << desktop.error();
        }
        server = start_server(dir);
        ASSERT_NE(server.port, 0);
        online.url = ws_url(server.port);
        if (with_host) start_host();
    }

    // The host under test, with its files below dir/host; `env` goes over the desktop's.
    void start_host(std::map<std::string, std::string> env = {}) {
        auto host_env = desktop.with_env(private_env(dir.path() + "/host"));
        for (auto& [key, value] : env) host_env[key] = value;
        host = std::make_unique<Process>(std::vector<std::string>{nelvora_bin(), "--headless", "--server", online.url},
                                         host_env);
        auto ready = host->wait_line(R"(^ready: id=(\d+) password=(\S+)$)", 20s * test_slowdown());
        ASSERT_TRUE(ready) << host->err();
        online.id = (*ready)[1];
        online.password = (*ready)[2];
    }

    // A controller let in while `answer` looks out for the dialog.
    std::unique_ptr<Process> client_with(bool accept, const std::string& root, std::unique_ptr<Process>& answer,
                                         std::vector<std::string> extra = {}) {
        answer = desktop.answer_consent(accept);
        return start_client(online, dir.path() + "/" + root, std::move(extra));
    }

    WaylandDesktop desktop;
    TempDir dir;
    Server server;
    OnlineHost online;  // only its url, id and password: the host below is the one under test
    std::unique_ptr<Process> host;
};

// The Wayland screen's picture reaches a controller, and each start asks its user again (this
// portal keeps no consent): a second controller, after the first has gone, gets the picture too,
// and it shows the tests' own window's colour.
TEST_F(WaylandHost, AcceptedShareShowsTheWaylandWindowAndTheNextStartAsksAgain) {
    auto window = desktop.start_client({"ff0000"});
    ASSERT_TRUE(window);

    std::unique_ptr<Process> answer;
    auto client = client_with(true, "c1", answer);
    EXPECT_TRUE(answered(*answer, 0));
    EXPECT_TRUE(client->wait_line(R"(^TEST OK frames=\d+ size=1280x720$)", 30s * test_slowdown()))
        << ::testing::PrintToString(client->lines()) << host->err();
    client->wait_exit(10s * test_slowdown());

    auto second_answer = desktop.answer_consent(true);
    auto probe = start_probe(online, dir.path() + "/probe", {"--seconds", "20", "--colours"});
    EXPECT_TRUE(answered(*second_answer, 0)) << "no second dialog";
    EXPECT_TRUE(probe->wait_line(R"(^probe colour name=red )", 30s * test_slowdown()))
        << ::testing::PrintToString(probe->lines()) << host->err();
}

// A refused dialog fails the capture: the controller is told why and nothing is left waiting.
TEST_F(WaylandHost, RefusedDialogEndsTheSessionWithItsReason) {
    std::unique_ptr<Process> answer;
    auto client = client_with(false, "c1", answer);
    EXPECT_TRUE(answered(*answer, 1));
    EXPECT_TRUE(client->wait_line("^TEST FAIL .*sharing was not allowed on this computer", 30s * test_slowdown()))
        << ::testing::PrintToString(client->lines());
    EXPECT_TRUE(client->wait_exit(10s * test_slowdown()));
}

// The desktop's side ending the share ends every controller with the reason, and the next
// controller is asked for again.
TEST_F(WaylandHost, ShareEndedByTheDesktopEndsEveryControllerAndTheNextAsksAgain) {
    auto answer = desktop.answer_consent(true);
    auto first = start_probe(online, dir.path() + "/p1", {"--seconds", "60"});
    ASSERT_TRUE(answered(*answer, 0));
    ASSERT_TRUE(first->wait_line("^probe first-frame ", 30s * test_slowdown())) << host->err();
    // The second joins the running share: no dialog for it.
    auto second = start_probe(online, dir.path() + "/p2", {"--seconds", "60"});
    ASSERT_TRUE(second->wait_line("^probe first-frame ", 30s * test_slowdown())) << host->err();

    ASSERT_TRUE(desktop.stop_share());
    for (auto* probe : {first.get(), second.get()}) {
        EXPECT_TRUE(probe->wait_line("^probe FAIL closed: .*the desktop ended the screen share", 20s * test_slowdown()))
            << ::testing::PrintToString(probe->lines()) << host->err();
        EXPECT_TRUE(probe->wait_exit(10s * test_slowdown()));
    }

    std::unique_ptr<Process> again;
    auto client = client_with(true, "c1", again);
    EXPECT_TRUE(answered(*again, 0)) << "no new dialog";
    EXPECT_TRUE(client->wait_line(R"(^TEST OK frames=\d+ size=1280x720$)", 30s * test_slowdown()))
        << ::testing::PrintToString(client->lines()) << host->err();
}

// A controller's click and key reach the Wayland window (the first key of a new input session
// only gives focus; the host must take care of that, not the controller).
TEST_F(WaylandHost, ControllersClickAndKeyReachTheWaylandWindow) {
    auto window = desktop.start_client({"ff0000", "0000ff"});
    ASSERT_TRUE(window);
    const std::string script_file = dir.path() + "/input.script";
    std::ofstream(script_file) << "auth right\nexpect ^host-proof ok$\nexpect ^first-frame$\n"
                                  R"(control-raw {"t":"mm","x":0.25,"y":0.5})" "\n"
                                  R"(control-raw {"t":"md","b":0,"x":0.25,"y":0.5})" "\n"
                                  R"(control-raw {"t":"mu","b":0,"x":0.25,"y":0.5})" "\n"
                                  R"(control-raw {"t":"kd","code":"KeyA","r":false})" "\n"
                                  R"(control-raw {"t":"ku","code":"KeyA"})" "\n"
                                  "wait 10000\n";
    auto answer = desktop.answer_consent(true);
    Process controller({hostile_controller_bin(), "--server", online.url, "--connect", online.id, "--password",
                        online.password, "--script", script_file},
                       private_env(dir.path() + "/c1"));
    ASSERT_TRUE(answered(*answer, 0));
    // The window is the whole 1280x720 screen: a quarter across, half down.
    EXPECT_TRUE(window->wait_line("^button 1 down 320 360$", 20s * test_slowdown()))
        << ::testing::PrintToString(window->lines()) << controller.err() << host->err();
    EXPECT_TRUE(window->wait_line("^button 1 up 320 360$", 5s * test_slowdown()))
        << ::testing::PrintToString(window->lines()) << host->err();
    EXPECT_TRUE(window->wait_line("^key a down$", 5s * test_slowdown()))
        << ::testing::PrintToString(window->lines()) << host->err();
    EXPECT_TRUE(window->wait_line("^key a up$", 5s * test_slowdown()))
        << ::testing::PrintToString(window->lines()) << host->err();
}

// Once its first frames are refined, a still Wayland screen sends nothing: mutter sends no
// frames while nothing changes, and the host adds none.
TEST_F(WaylandHost, StillScreenSendsNothingAfterItsFirstFrames) {
    auto window = desktop.start_client({"ff0000"});
    ASSERT_TRUE(window);
    auto answer = desktop.answer_consent(true);
    auto probe = std::make_unique<Process>(
        std::vector<std::string>{stream_probe_bin(), "--connect", online.id, "--password", online.password, "--server",
                                 online.url, "--warmup", "3", "--seconds", "4"},
        private_env(dir.path() + "/probe"));
    ASSERT_TRUE(answered(*answer, 0));
    auto stream = probe->wait_line(R"(^probe stream frames=(\d+) )", 30s * test_slowdown());
    ASSERT_TRUE(stream) << ::testing::PrintToString(probe->lines()) << probe->err() << host->err();
    EXPECT_EQ(std::stoi((*stream)[1]), 0) << "a still screen sent frames";
    EXPECT_FALSE(probe->wait_line("^probe FAIL", 0ms));
}

// The consent kept, against a stand-in for a portal that keeps it (RemoteDesktop version 2): the
// host asks for it, stores the token the portal hands back in portal_token, passes it on the next
// start (after a restart too, so nobody is asked), and a stale one brings the dialog back.
class KeptConsent : public WaylandHost {
protected:
    void SetUp() override {
        start(false);
        if (IsSkipped() || HasFatalFailure()) return;
        portal = std::make_unique<Process>(std::vector<std::string>{std::string(NELVORA_E2E_DIR) + "/portal-v2"},
                                           desktop.env());
        auto address = portal->wait_line("^DBUS_SESSION_BUS_ADDRESS=(.*)$", 10s * test_slowdown());
        ASSERT_TRUE(address && portal->wait_line("^ready$", 10s * test_slowdown())) << portal->err();
        bus = (*address)[1];
        start_host({{"DBUS_SESSION_BUS_ADDRESS", bus}});
    }

    // One controller's whole visit: the token the host passed and the one the portal gave back.
    struct Visit {
        std::string passed, dialog_or_restored, handed_back;
    };
    Visit visit(const std::string& root) {
        auto client = start_client(online, dir.path() + "/" + root, {});
        Visit v;
        if (auto m = portal->wait_line("^select-devices persist_mode=2 restore_token=(.*)$", 30s * test_slowdown())) {
            v.passed = (*m)[1];
        }
        if (auto m = portal->wait_line("^(dialog|restored token=.*)$", 30s * test_slowdown())) v.dialog_or_restored = (*m)[1];
        if (auto m = portal->wait_line("^started token=(.*)$", 30s * test_slowdown())) v.handed_back = (*m)[1];
        EXPECT_TRUE(client->wait_line(R"(^TEST OK frames=\d+ size=1280x720$)", 30s * test_slowdown()))
            << ::testing::PrintToString(client->lines()) << host->err();
        client->wait_exit(10s * test_slowdown());
        return v;
    }

    std::string stored_token() const {
        std::ifstream in(dir.path() + "/host/config/config.json");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::smatch m;
        return std::regex_search(text, m, std::regex(R"re("portal_token"\s*:\s*"([^"]*)")re")) ? m[1].str() : "";
    }

    std::unique_ptr<Process> portal;
    std::string bus;
};

TEST_F(KeptConsent, TokenIsStoredPassedOnAndAStaleOneAsksAgain) {
    auto first = visit("c1");
    EXPECT_EQ(first.passed, "") << "no token stored yet";
    EXPECT_EQ(first.dialog_or_restored, "dialog");
    ASSERT_NE(first.handed_back, "");
    EXPECT_EQ(stored_token(), first.handed_back);

    // A new host on the same settings starts unattended.
    host->signal(SIGTERM);
    ASSERT_TRUE(host->wait_exit(20s * test_slowdown()));
    start_host({{"DBUS_SESSION_BUS_ADDRESS", bus}});
    auto second = visit("c2");
    EXPECT_EQ(second.passed, first.handed_back);
    EXPECT_EQ(second.dialog_or_restored, "restored token=" + first.handed_back);
    ASSERT_NE(second.handed_back, "");
    EXPECT_EQ(stored_token(), second.handed_back);

    // The user takes the permission back: the stored token is stale and the dialog comes back.
    portal->signal(SIGUSR1);
    ASSERT_TRUE(portal->wait_line("^forgot$", 10s * test_slowdown()));
    auto third = visit("c3");
    EXPECT_EQ(third.passed, second.handed_back);
    EXPECT_EQ(third.dialog_or_restored, "dialog");
    EXPECT_EQ(stored_token(), third.handed_back);
}

}  // namespace
}  // namespace nelvora::e2e
