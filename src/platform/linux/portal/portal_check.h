#pragma once
// Whether the desktop portal a Wayland host shares through is there: its RemoteDesktop and
// ScreenCast interfaces on the session bus, for the self-test.

#include <cstdint>
#include <string>

namespace nelvora::portal {

struct PortalCheck {
    enum class Found { no_bus, missing, present };
    Found found = Found::no_bus;
    std::uint32_t remote_desktop = 0;  // the interfaces' versions when present
    std::uint32_t screen_cast = 0;
    std::string problem;  // what is missing, when missing
};

// Asks the session bus; starts the portal if the bus can.
PortalCheck check_portal();

}  // namespace nelvora::portal
