/*
 * Builds each RemoteDesktop notify call as a method name plus an owned argument tuple; nothing
 * here talks to the bus. Every tuple starts with the session object path and an empty options
 * dictionary, followed by the values that call takes.
 */
#include "platform/linux/portal/portal_input.h"

namespace nelvora::portal {

namespace {

constexpr std::uint32_t RELEASED = 0;
constexpr std::uint32_t PRESSED = 1;
constexpr std::uint32_t AXIS_VERTICAL = 0;
constexpr std::uint32_t AXIS_HORIZONTAL = 1;

// Returns a fresh floating value each time. The @a{sv} slot of g_variant_new consumes it, and
// own() then sinks the whole tuple.
GVariant* no_options() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

std::uint32_t state(bool down) { return down ? PRESSED : RELEASED; }

}  // namespace

PortalCall pointer_motion_call(const std::string& session, std::uint32_t stream, double x, double y) {
    return {"NotifyPointerMotionAbsolute",
            own(g_variant_new("(o@a{sv}udd)", session.c_str(), no_options(), stream, x, y))};
}

std::optional<PortalCall> pointer_button_call(const std::string& session, unsigned button, bool down) {
    std::int32_t code = 0;
    // Any other number, including the wheel's 4 to 7, yields nothing, so no call is built.
    switch (button) {
    case 1: code = BTN_LEFT_CODE; break;
    case 2: code = BTN_MIDDLE_CODE; break;
    case 3: code = BTN_RIGHT_CODE; break;
    default: return std::nullopt;
    }
    return PortalCall{"NotifyPointerButton",
                      own(g_variant_new("(o@a{sv}iu)", session.c_str(), no_options(), code, state(down)))};
}

std::optional<PortalCall> wheel_call(const std::string& session, unsigned button, unsigned count) {
    // Zero steps would move nothing, so no call is built.
    if (count == 0) return std::nullopt;
    // Positive steps scroll down and right, as the wheel's own events do.
    const auto steps = static_cast<std::int32_t>(count);
    std::uint32_t axis = AXIS_VERTICAL;
    std::int32_t signed_steps = 0;
    // Example: button 5 with count 3 gives the vertical axis with +3. Button 6 with count 2 gives
    // the horizontal axis with −2.
    switch (button) {
    case 4: signed_steps = -steps; break;
    case 5: signed_steps = steps; break;
    case 6: axis = AXIS_HORIZONTAL, signed_steps = -steps; break;
    case 7: axis = AXIS_HORIZONTAL, signed_steps = steps; break;
    default: return std::nullopt;
    }
    return PortalCall{"NotifyPointerAxisDiscrete",
                      own(g_variant_new("(o@a{sv}ui)", session.c_str(), no_options(), axis, signed_steps))};
}

PortalCall keycode_call(const std::string& session, std::uint32_t key_number, bool down) {
    // The key number is packed as a signed 32-bit value because the tuple's signature gives it the
    // type i.
    return {"NotifyKeyboardKeycode", own(g_variant_new("(o@a{sv}iu)", session.c_str(), no_options(),
                                                       static_cast<std::int32_t>(key_number), state(down)))};
}

PortalCall keysym_call(const std::string& session, std::uint32_t keysym, bool down) {
    return {"NotifyKeyboardKeysym", own(g_variant_new("(o@a{sv}iu)", session.c_str(), no_options(),
                                                      static_cast<std::int32_t>(keysym), state(down)))};
}

}  // namespace nelvora::portal
