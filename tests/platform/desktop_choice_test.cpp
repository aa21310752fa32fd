#include "platform/desktop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nelvora::platform {
namespace {

TEST(DisplayServerChoice, AWaylandSessionTakesThePortalEvenWithXWayland) {
    struct Case {
        std::optional<std::string> wayland_display;
        std::optional<std::string> session_type;
        DisplayServer expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, DisplayServer::x11},
        {std::nullopt, "x11", DisplayServer::x11},
        {"", std::nullopt, DisplayServer::x11},  // set but empty names no compositor
        {"", "tty", DisplayServer::x11},
        {"wayland-0", std::nullopt, DisplayServer::wayland},
        {"wayland-0", "x11", DisplayServer::wayland},  // a session started as X11 whose compositor is Wayland
        {std::nullopt, "wayland", DisplayServer::wayland},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_server_for(c.wayland_display, c.session_type), c.expected)
            << c.wayland_display.value_or("(unset)") << " / " << c.session_type.value_or("(unset)");
    }
}

}  // namespace
}  // namespace nelvora::platform
