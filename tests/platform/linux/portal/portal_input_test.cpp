/*
 * Checks the D-Bus calls built for a remote-desktop portal session. Each builder returns a method
 * name with an argument tuple, or no call when the input has no portal counterpart. text() renders
 * either result as one string for comparison. Buttons 1 to 3 become Linux button codes, wheel
 * buttons 4 to 7 become an axis and a signed step, and keycodes pass through unchanged.
 */
#include "platform/linux/portal/portal_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nelvora::portal {
namespace {

// An absent call prints as "(none)", so a case that expects no call compares like any other
// string.
std::string text(const std::optional<PortalCall>& call) {
    if (!call) return "(none)";
    return std::string(call->method) + variant_text(call->args.get());
}

TEST(PortalInputCalls, MapButtonsWheelAndKeysToTheKernelsNumbersAndTheWheelsSteps) {
    const std::string s = "/org/freedesktop/portal/desktop/session/1_2/t";
    // Every call starts with the session path and an empty options dictionary, so this shared
    // prefix keeps the expectations short.
    const std::string o = "(objectpath '" + s + "', @a{sv} {}, ";
    // For wheel_call(s, 4, 2), button 4 is up, so the call uses axis 0 (vertical) with -2 steps. A
    // zero step or a non-wheel button gives no call.
    const std::pair<std::optional<PortalCall>, std::string> cases[] = {
        {pointer_motion_call(s, 57, 639, 0.5), "NotifyPointerMotionAbsolute" + o + "uint32 57, 639.0, 0.5)"},
        {pointer_button_call(s, 1, true), "NotifyPointerButton" + o + "272, uint32 1)"},  // BTN_LEFT
        {pointer_button_call(s, 2, false), "NotifyPointerButton" + o + "274, uint32 0)"},  // BTN_MIDDLE
        {pointer_button_call(s, 3, true), "NotifyPointerButton" + o + "273, uint32 1)"},  // BTN_RIGHT
        {pointer_button_call(s, 4, true), "(none)"},
        // The wheel as X buttons: 4 up, 5 down, 6 left, 7 right; positive steps go down and right.
        {wheel_call(s, 4, 2), "NotifyPointerAxisDiscrete" + o + "uint32 0, -2)"},
        {wheel_call(s, 5, 1), "NotifyPointerAxisDiscrete" + o + "uint32 0, 1)"},
        {wheel_call(s, 6, 3), "NotifyPointerAxisDiscrete" + o + "uint32 1, -3)"},
        {wheel_call(s, 7, 1), "NotifyPointerAxisDiscrete" + o + "uint32 1, 1)"},
        {wheel_call(s, 5, 0), "(none)"},
        {wheel_call(s, 1, 1), "(none)"},
        {keycode_call(s, 30, true), "NotifyKeyboardKeycode" + o + "30, uint32 1)"},  // KEY_A, no X offset
        {keycode_call(s, 30, false), "NotifyKeyboardKeycode" + o + "30, uint32 0)"},
        {keysym_call(s, 0xe9, true), "NotifyKeyboardKeysym" + o + "233, uint32 1)"},
    };
    for (const auto& [call, expected] : cases) EXPECT_EQ(text(call), expected);
}

}  // namespace
}  // namespace nelvora::portal
