// While a remote screen is shown, the keyboard belongs to the host: key positions go out as
// Kd/Ku messages and neither keys nor text reach ImGui's widgets.

#include <GLFW/glfw3.h>

#include "core/overloaded.h"
#include "ui/app.h"

namespace nelvora::ui {

namespace {

struct KeyName {
    int key;
    std::string_view name;
};

// GLFW's key tokens name key positions after the US layout, so a shifted symbol arrives as the
// key under it (Shift+1 is GLFW_KEY_1), and one table covers both columns of the key chart.
constexpr KeyName NAMED_KEYS[] = {
    {GLFW_KEY_DOWN, "ArrowDown"},       {GLFW_KEY_LEFT, "ArrowLeft"},
    {GLFW_KEY_RIGHT, "ArrowRight"},     {GLFW_KEY_UP, "ArrowUp"},
    {GLFW_KEY_ESCAPE, "Escape"},        {GLFW_KEY_TAB, "Tab"},
    {GLFW_KEY_BACKSPACE, "Backspace"},  {GLFW_KEY_ENTER, "Enter"},
    {GLFW_KEY_SPACE, "Space"},          {GLFW_KEY_INSERT, "Insert"},
    {GLFW_KEY_DELETE, "Delete"},        {GLFW_KEY_HOME, "Home"},
    {GLFW_KEY_END, "End"},              {GLFW_KEY_PAGE_UP, "PageUp"},
    {GLFW_KEY_PAGE_DOWN, "PageDown"},   {GLFW_KEY_SEMICOLON, "Semicolon"},
    {GLFW_KEY_COMMA, "Comma"},          {GLFW_KEY_BACKSLASH, "Backslash"},
    {GLFW_KEY_SLASH, "Slash"},          {GLFW_KEY_LEFT_BRACKET, "BracketLeft"},
    {GLFW_KEY_RIGHT_BRACKET, "BracketRight"}, {GLFW_KEY_GRAVE_ACCENT, "Backquote"},
    {GLFW_KEY_MINUS, "Minus"},          {GLFW_KEY_PERIOD, "Period"},
    {GLFW_KEY_EQUAL, "Equal"},          {GLFW_KEY_APOSTROPHE, "Quote"},
    {GLFW_KEY_LEFT_SHIFT, "ShiftLeft"}, {GLFW_KEY_RIGHT_SHIFT, "ShiftRight"},
    {GLFW_KEY_LEFT_CONTROL, "ControlLeft"}, {GLFW_KEY_RIGHT_CONTROL, "ControlRight"},
    {GLFW_KEY_LEFT_ALT, "AltLeft"},     {GLFW_KEY_RIGHT_ALT, "AltRight"},
    {GLFW_KEY_LEFT_SUPER, "MetaLeft"},  {GLFW_KEY_RIGHT_SUPER, "MetaRight"},
    // X11's LSGT, the extra key left of Z.
    {GLFW_KEY_WORLD_2, "IntlBackslash"},
    {GLFW_KEY_KP_ADD, "NumpadAdd"},     {GLFW_KEY_KP_SUBTRACT, "NumpadSubtract"},
    {GLFW_KEY_KP_MULTIPLY, "NumpadMultiply"}, {GLFW_KEY_KP_DIVIDE, "NumpadDivide"},
    {GLFW_KEY_KP_DECIMAL, "NumpadDecimal"}, {GLFW_KEY_KP_ENTER, "NumpadEnter"},
    {GLFW_KEY_NUM_LOCK, "NumLock"},     {GLFW_KEY_CAPS_LOCK, "CapsLock"},
};

constexpr std::string_view DIGITS[] = {"Digit0", "Digit1", "Digit2", "Digit3", "Digit4",
                                       "Digit5", "Digit6", "Digit7", "Digit8", "Digit9"};
// Keypad digits go by position whatever the local Num Lock says; the host's own lock state decides.
constexpr std::string_view KEYPAD_DIGITS[] = {"Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4",
                                              "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9"};
constexpr std::string_view LETTERS[] = {"KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI",
                                        "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR",
                                        "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
constexpr std::string_view FUNCTION_KEYS[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                              "F7", "F8", "F9", "F10", "F11", "F12"};

}  // namespace

std::optional<std::string_view> key_code_name(int glfw_key) {
    if (glfw_key >= GLFW_KEY_0 && glfw_key <= GLFW_KEY_9) return DIGITS[glfw_key - GLFW_KEY_0];
    if (glfw_key >= GLFW_KEY_KP_0 && glfw_key <= GLFW_KEY_KP_9) return KEYPAD_DIGITS[glfw_key - GLFW_KEY_KP_0];
    if (glfw_key >= GLFW_KEY_A && glfw_key <= GLFW_KEY_Z) return LETTERS[glfw_key - GLFW_KEY_A];
    if (glfw_key >= GLFW_KEY_F1 && glfw_key <= GLFW_KEY_F12) return FUNCTION_KEYS[glfw_key - GLFW_KEY_F1];
    for (const KeyName& entry : NAMED_KEYS) {
        if (entry.key == glfw_key) return entry.name;
    }
    return std::nullopt;  // F13 and up, keypad Equal, Scroll Lock, media keys, GLFW_KEY_UNKNOWN
}

bool key_event_messages(const FrameEvent& event, std::vector<PeerMsg>& out) {
    return std::visit(Overloaded{
                          [&](const frame_event::Key& key) {
                              auto name = key_code_name(key.key);
                              if (!name) return false;
                              if (key.action == GLFW_RELEASE) {
                                  out.push_back(PeerMsg::Ku{std::string(*name)});
                              } else {
                                  out.push_back(PeerMsg::Kd{std::string(*name), key.action == GLFW_REPEAT});
                              }
                              return false;
                          },
                          // Text is never sent; the host types from the key positions.
                          [](const frame_event::Text&) { return false; },
                          [](const auto&) { return true; },
                      },
                      event);
}

void App::raw_input_hook(FrameInput& input) {
    if (!std::holds_alternative<ViewState::Connected>(view)) return;
    std::vector<PeerMsg> produced;
    std::vector<FrameEvent> kept;
    kept.reserve(input.events.size());
    for (FrameEvent& event : input.events) {
        if (key_event_messages(event, produced)) kept.push_back(std::move(event));
    }
    input.events = std::move(kept);
    outgoing.insert(outgoing.end(), std::make_move_iterator(produced.begin()),
                    std::make_move_iterator(produced.end()));
}

}  // namespace nelvora::ui
