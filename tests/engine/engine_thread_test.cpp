// The engine thread end to end in one process: start-up events, commands, and the stop.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "config/config_store.h"
#include "engine/engine.h"

using namespace nelvora;
using namespace std::chrono_literals;

namespace {

struct EngineThread : ::testing::Test {
    std::filesystem::path dir;
    void SetUp() override {
        dir = std::filesystem::path(::testing::TempDir()) /
              ("engine-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        setenv("NELVORA_CONFIG_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        // The engine stops once a test drops its handle; its folder and the process's exit
        // handlers must not go away under it.
        EXPECT_TRUE(wait_for_engines(10s));
        std::filesystem::remove_all(dir);
    }
};

UiEvent next_event(EngineHandle& handle) {
    RecvStatus status{};
    auto event = handle.events.recv_for(10s, &status);
    if (!event) ADD_FAILURE() << "no event from the engine";
    return event ? std::move(*event) : UiEvent{ui_event::Notice{"missing"}};
}

}  // namespace

TEST_F(EngineThread, StartsWithSettingsPasswordAndNoServerThenStopsWhenCommandsClose) {
    EngineOptions options;  // no server anywhere
    EngineHandle handle = start_engine(options);

    auto settings = next_event(handle);
    ASSERT_TRUE(std::holds_alternative<ui_event::Settings>(settings));
    EXPECT_EQ(std::get<ui_event::Settings>(settings).config.device_key.size(), 64u);
    EXPECT_TRUE(std::filesystem::exists(dir / "config.json")) << "a first start saves the settings";

    auto password = next_event(handle);
    ASSERT_TRUE(std::holds_alternative<ui_event::Password>(password));
    EXPECT_EQ(std::get<ui_event::Password>(password).otp.size(), 8u);

    auto server = next_event(handle);
    ASSERT_TRUE(std::holds_alternative<ui_event::Server>(server));
    auto* offline = std::get_if<server_status::Offline>(&std::get<ui_event::Server>(server).status);
    ASSERT_NE(offline, nullptr);
    EXPECT_EQ(offline->reason, "");

    // A command is handled on the engine thread and answered.
    handle.commands.send(ui_command::NewPassword{});
    auto renewed = next_event(handle);
    ASSERT_TRUE(std::holds_alternative<ui_event::Password>(renewed));
    EXPECT_NE(std::get<ui_event::Password>(renewed).otp, std::get<ui_event::Password>(password).otp);

    // Dropping the command sender stops the engine, which closes the event queue.
    handle.commands.reset();
    RecvStatus status{};
    while (handle.events.recv_for(10s, &status)) {
    }
    EXPECT_EQ(status, RecvStatus::Closed);
}

TEST_F(EngineThread, WakesTheFrontEndAfterEveryEvent) {
    EngineHandle handle = start_engine(EngineOptions{});
    std::atomic<int> wakes{0};
    set_waker(*handle.waker, [&] { wakes++; });
    handle.commands.send(ui_command::SetAskBeforeAllow{true});
    // Settings, Password, Server at start (some may precede the waker), then Settings again.
    bool seen = false;
    for (int i = 0; i < 10 && !seen; ++i) {
        auto event = next_event(handle);
        if (auto* s = std::get_if<ui_event::Settings>(&event)) seen = s->config.ask_before_allow;
    }
    ASSERT_TRUE(seen);
    EXPECT_GE(wakes.load(), 1);
    EXPECT_TRUE(load_config().ask_before_allow);
    set_waker(*handle.waker, nullptr);  // the callback refers to this test's stack
}

TEST_F(EngineThread, StopCommandEndsTheEngineWhileTheFrontEndStillHoldsItsHandle) {
    EngineHandle handle = start_engine(EngineOptions{});
    handle.commands.send(ui_command::Stop{});
    RecvStatus status{};
    while (handle.events.recv_for(10s, &status)) {
    }
    EXPECT_EQ(status, RecvStatus::Closed);
    EXPECT_FALSE(handle.commands.send(ui_command::NewPassword{})) << "nobody takes commands any more";
}
