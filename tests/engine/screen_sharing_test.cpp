// A capture start that outlives its controllers: on a Wayland desktop it may wait a minute for
// the consent dialog, and the next controller must share it, not open a second dialog.

#include "engine/screen_sharing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>

using namespace nelvora;

namespace {

TEST(ScreenSharingStart, AStartInProgressOutlivesItsControllersAndServesTheNext) {
    ScreenSharing sharing;
    sharing.generation = 3;
    sharing.state = capture_state::Starting{3};
    close_unused_capture(sharing, false);  // the last controller went while the desktop asks
    ASSERT_TRUE(std::holds_alternative<capture_state::Starting>(sharing.state));
    ask_for_capture(sharing, CaptureStart{}, nullptr);  // the next one comes: no second start
    EXPECT_EQ(sharing.generation, 3u);
    EXPECT_EQ(std::get<capture_state::Starting>(sharing.state).generation, 3u);
}

TEST(ScreenSharingStart, AStartThatEndsWithNobodyConnectedLeavesNothingRunning) {
    ScreenSharing sharing;
    sharing.generation = 4;
    sharing.state = capture_state::Starting{4};
    close_unused_capture(sharing, false);
    engine_event::CaptureStarted started{
        ScreenCapture("x264enc", GstPtr<GstElement>(), nullptr, std::chrono::steady_clock::now), {}, std::nullopt};
    ReadyOutcome ready = on_capture_ready(sharing, engine_event::CaptureReady{4, std::move(started)}, {}, std::nullopt,
                                          nullptr);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(ready));
    EXPECT_TRUE(std::holds_alternative<capture_state::Stopped>(sharing.state));

    sharing.generation = 5;
    sharing.state = capture_state::Starting{5};
    close_unused_capture(sharing, false);
    ReadyOutcome refused = on_capture_ready(
        sharing, engine_event::CaptureReady{5, std::string("sharing was not allowed on this computer")}, {},
        std::nullopt, nullptr);
    ASSERT_TRUE(std::holds_alternative<CaptureStartFailed>(refused));
    EXPECT_EQ(std::get<CaptureStartFailed>(refused).reason, "sharing was not allowed on this computer");
    EXPECT_TRUE(std::holds_alternative<capture_state::Stopped>(sharing.state));
}

}  // namespace
