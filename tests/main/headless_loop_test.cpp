#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "main/headless_loop.h"

using namespace nelvora;
using namespace std::chrono_literals;

namespace {

UiEvent online(std::string id) { return ui_event::Server{server_status::Online{std::move(id)}}; }
UiEvent offline(std::string reason) { return ui_event::Server{server_status::Offline{std::move(reason)}}; }
UiEvent password(std::string otp) { return ui_event::Password{std::move(otp)}; }

// Feeds the events, closes the queue as a dying engine would, and gives the exit code and output.
std::pair<int, std::string> run(std::vector<UiEvent> events) {
    auto [sender, receiver] = make_channel<UiEvent>();
    for (auto& event : events) sender.send(std::move(event));
    sender.reset();
    std::ostringstream out;
    int code = headless_loop(receiver, out);
    return {code, out.str()};
}

TEST(HeadlessLoop, PrintsReadyOnlyWhenTheLineChanges) {
    auto [code, out] = run({
        password("111111"),
        ui_event::Server{server_status::Connecting{}},
        online("123456789"),
        online("123456789"),        // re-registration, same line
        offline("connection lost"),
        online("123456789"),        // still the same line after an outage
        password("222222"),         // shows only with the next registration
        ui_event::Notice{"ignored"},
        online("123456789"),
        online("987654321"),
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out,
              "ready: id=123456789 password=111111\n"
              "offline: connection lost\n"
              "ready: id=123456789 password=222222\n"
              "ready: id=987654321 password=222222\n");
}

TEST(HeadlessLoop, EveryOfflinePrints) {
    auto [code, out] = run({offline(""), offline(""), offline("refused"), offline("refused")});
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out,
              "offline: no server known yet (pass --server <url>)\n"
              "offline: no server known yet (pass --server <url>)\n"
              "offline: refused\n"
              "offline: refused\n");
}

TEST(HeadlessLoop, OutsideTextCannotReachTheTerminalAsControls) {
    auto [code, out] = run({
        offline("bad\x1b[2J\rgone\n"),
        password("123\a"),
        online("12\x1b]0;x\x07"),
        online("1\xc2\x9b" "2"),  // C1 CSI
    });
    EXPECT_EQ(out,
              "offline: bad?[2J?gone?\n"
              "ready: id=12?]0;x? password=123?\n"
              "ready: id=1?2 password=123?\n");
}

TEST(HeadlessLoop, ClosedQueueWithoutEventsIsAFailure) {
    auto [code, out] = run({});
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "");
}

TEST(HeadlessLoop, QuietPassesKeepWaiting) {
    auto [sender, receiver] = make_channel<UiEvent>();
    std::thread engine([sender = std::move(sender)]() mutable {
        std::this_thread::sleep_for(60ms);  // several empty passes first
        sender.send(online("42"));
        std::this_thread::sleep_for(30ms);
        sender.reset();
    });
    std::ostringstream out;
    EXPECT_EQ(headless_loop(receiver, out, 5ms), 1);
    engine.join();
    EXPECT_EQ(out.str(), "ready: id=42 password=\n");
}

TEST(HeadlessEvent, BusyFollowsTheLatestControllerList) {
    HeadlessState state;
    std::ostringstream out;
    headless_event(state, ui_event::Controllers{{ControllerInfo{"s1", "555", false}}}, out);
    EXPECT_TRUE(state.busy);
    headless_event(state, ui_event::Controllers{{ControllerInfo{"s1", "555", true}}}, out);
    EXPECT_TRUE(state.busy);
    headless_event(state, ui_event::Controllers{{}}, out);
    EXPECT_FALSE(state.busy);
    EXPECT_EQ(out.str(), "");
}

}  // namespace
