#pragma once
// Input as the portal's RemoteDesktop calls of a session: the pointer in the stream's pixels,
// buttons and keys by their Linux input-event numbers, the wheel in whole steps, text as keysyms.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/portal/gvariant_ptr.h"

namespace nelvora::portal {

struct PortalCall {
    const char* method = nullptr;
    GVariantPtr args;
};

// Linux input-event button numbers.
inline constexpr std::int32_t BTN_LEFT_CODE = 0x110;
inline constexpr std::int32_t BTN_RIGHT_CODE = 0x111;
inline constexpr std::int32_t BTN_MIDDLE_CODE = 0x112;

PortalCall pointer_motion_call(const std::string& session, std::uint32_t stream, double x, double y);
// `button`: 1 primary, 2 middle, 3 secondary; none for any other.
std::optional<PortalCall> pointer_button_call(const std::string& session, unsigned button, bool down);
// `button`: the wheel as buttons, 4 up, 5 down, 6 left, 7 right; `count` whole steps. None for others.
std::optional<PortalCall> wheel_call(const std::string& session, unsigned button, unsigned count);
PortalCall keycode_call(const std::string& session, std::uint32_t key_number, bool down);
PortalCall keysym_call(const std::string& session, std::uint32_t keysym, bool down);

}  // namespace nelvora::portal
