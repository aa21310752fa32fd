// A headless host on a private GNOME Wayland desktop: the screen through the desktop portal, the
// consent dialog answered as its user would, the tests' own window on the screen.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "e2e/e2e_setup.h"
#include "e2e/process.h"
#include "e2e/wayland_desktop.h"

namespace nelvora::e2e {
namespace {

using namespace std::chrono_literals;

class WaylandHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.error().empty()) {
            if (desktop.missing()) GTEST_SKIP() << desktop.error();
            FAIL() << desktop.error();
        }
        server = start_server(dir);
        ASSERT_NE(server.port, 0);
        online.url = ws_url(server.port);
        host = std::make_unique<Process>(
            std::vector<std::string>{nelvora_bin(), "--headless", "--server", online.url},
            desktop.with_env(private_env(dir.path() + "/host")));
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
    EXPECT_TRUE(answer->wait_line("^answered 0$", 30s * test_slowdown())) << answer->lines().back();
    EXPECT_TRUE(client->wait_line(R"(^TEST OK frames=\d+ size=1280x720$)", 30s * test_slowdown()))
        << ::testing::PrintToString(client->lines()) << host->err();
    client->wait_exit(10s * test_slowdown());

    auto second_answer = desktop.answer_consent(true);
    auto probe = start_probe(online, dir.path() + "/probe", {"--seconds", "20", "--colours"});
    EXPECT_TRUE(second_answer->wait_line("^answered 0$", 30s * test_slowdown()))
        << "no second dialog: " << ::testing::PrintToString(second_answer->lines());
    EXPECT_TRUE(probe->wait_line(R"(^probe colour name=red )", 30s * test_slowdown()))
        << ::testing::PrintToString(probe->lines()) << host->err();
}

// A refused dialog fails the capture: the controller is told why and nothing is left waiting.
TEST_F(WaylandHost, RefusedDialogEndsTheSessionWithItsReason) {
    std::unique_ptr<Process> answer;
    auto client = client_with(false, "c1", answer);
    EXPECT_TRUE(answer->wait_line("^answered 1$", 30s * test_slowdown()));
    EXPECT_TRUE(client->wait_line("^TEST FAIL .*sharing was not allowed on this computer", 30s * test_slowdown()))
        << ::testing::PrintToString(client->lines());
    EXPECT_TRUE(client->wait_exit(10s * test_slowdown()));
}

// The desktop's side ending the share ends every controller with the reason, and the next
// controller is asked for again.
TEST_F(WaylandHost, ShareEndedByTheDesktopEndsEveryControllerAndTheNextAsksAgain) {
    auto answer = desktop.answer_consent(true);
    auto first = start_probe(online, dir.path() + "/p1", {"--seconds", "60"});
    ASSERT_TRUE(answer->wait_line("^answered 0$", 30s * test_slowdown()));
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
    EXPECT_TRUE(again->wait_line("^answered 0$", 30s * test_slowdown())) << "no new dialog";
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
    ASSERT_TRUE(answer->wait_line("^answered 0$", 30s * test_slowdown()));
    // The window is the whole 1280x720 screen: a quarter across, half down.
    EXPECT_TRUE(window->wait_line("^button 1 down 320 360$", 20s * test_slowdown()))
        << ::testing::PrintToString(window->lines()) << controller.err() << host->err();
    EXPECT_TRUE(window->wait_line("^button 1 up 320 360$", 5s * test_slowdown()));
    EXPECT_TRUE(window->wait_line("^key a down$", 5s * test_slowdown()))
        << ::testing::PrintToString(window->lines()) << host->err();
    EXPECT_TRUE(window->wait_line("^key a up$", 5s * test_slowdown()));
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
    ASSERT_TRUE(answer->wait_line("^answered 0$", 30s * test_slowdown()));
    auto stream = probe->wait_line(R"(^probe stream frames=(\d+) )", 30s * test_slowdown());
    ASSERT_TRUE(stream) << ::testing::PrintToString(probe->lines()) << probe->err() << host->err();
    EXPECT_EQ(std::stoi((*stream)[1]), 0) << "a still screen sent frames";
    EXPECT_FALSE(probe->wait_line("^probe FAIL", 0ms));
}

}  // namespace
}  // namespace nelvora::e2e
