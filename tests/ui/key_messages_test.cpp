/*
 * Checks how keys become messages for the host. key_event_messages turns each GLFW key event into
 * a key-down (Kd) or key-up (Ku) PeerMsg that carries a code name, drops text events, and keeps
 * all other event kinds. key_code_name must give 101 distinct names, each known to
 * platform::key_number_for. While the view is Connected, App::raw_input_hook moves the key
 * messages into app.outgoing in event order and strips keys and text from the frame input. On
 * other screens it leaves the input alone.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "platform/key_codes.h"
#include "ui/app.h"

namespace nelvora::ui {
namespace {

using protocol::PeerMsg;

// The second field stays 0 in every case, so each case depends only on the GLFW key, the action
// and the modifiers.
frame_event::Key key(int glfw_key, int action, int mods = 0) { return frame_event::Key{glfw_key, 0, action, mods}; }

// In every case key_event_messages must return false, so the event is consumed and the toolkit
// never sees it. It appends only the listed messages: a press gives Kd with false, a repeat gives
// Kd with true, and a release gives Ku. Shifted punctuation still gives the unshifted key's code,
// so "?" is sent as Slash. A key without a name (F13, keypad equals, scroll lock, unknown) is
// still consumed but sends nothing.
TEST(KeyEventMessages, KeysBecomeCodeMessagesAndNeverReachTheToolkit) {
    struct Case {
        const char* what;
        frame_event::Key event;
        std::vector<PeerMsg> sent;
    };
    // The cases cover both ends of the letter, digit and keypad-digit runs, so a mapping that is
    // off by one at either end would fail here.
    const Case cases[] = {
        {"letter", key(GLFW_KEY_A, GLFW_PRESS), {PeerMsg::Kd{"KeyA", false}}},
        {"last letter", key(GLFW_KEY_Z, GLFW_RELEASE), {PeerMsg::Ku{"KeyZ"}}},
        {"digit", key(GLFW_KEY_0, GLFW_PRESS), {PeerMsg::Kd{"Digit0", false}}},
        {"last digit", key(GLFW_KEY_9, GLFW_PRESS), {PeerMsg::Kd{"Digit9", false}}},
        {"exclamation mark is Shift+1", key(GLFW_KEY_1, GLFW_PRESS, GLFW_MOD_SHIFT), {PeerMsg::Kd{"Digit1", false}}},
        {"colon is Shift+semicolon", key(GLFW_KEY_SEMICOLON, GLFW_PRESS, GLFW_MOD_SHIFT), {PeerMsg::Kd{"Semicolon", false}}},
        {"question mark", key(GLFW_KEY_SLASH, GLFW_PRESS, GLFW_MOD_SHIFT), {PeerMsg::Kd{"Slash", false}}},
        {"brace", key(GLFW_KEY_RIGHT_BRACKET, GLFW_PRESS, GLFW_MOD_SHIFT), {PeerMsg::Kd{"BracketRight", false}}},
        {"plus", key(GLFW_KEY_EQUAL, GLFW_PRESS, GLFW_MOD_SHIFT), {PeerMsg::Kd{"Equal", false}}},
        {"quote", key(GLFW_KEY_APOSTROPHE, GLFW_PRESS), {PeerMsg::Kd{"Quote", false}}},
        {"backtick", key(GLFW_KEY_GRAVE_ACCENT, GLFW_PRESS), {PeerMsg::Kd{"Backquote", false}}},
        {"left shift", key(GLFW_KEY_LEFT_SHIFT, GLFW_PRESS), {PeerMsg::Kd{"ShiftLeft", false}}},
        {"right control", key(GLFW_KEY_RIGHT_CONTROL, GLFW_RELEASE), {PeerMsg::Ku{"ControlRight"}}},
        {"right alt", key(GLFW_KEY_RIGHT_ALT, GLFW_PRESS), {PeerMsg::Kd{"AltRight", false}}},
        {"super", key(GLFW_KEY_LEFT_SUPER, GLFW_PRESS), {PeerMsg::Kd{"MetaLeft", false}}},
        {"key left of Z", key(GLFW_KEY_WORLD_2, GLFW_PRESS), {PeerMsg::Kd{"IntlBackslash", false}}},
        {"F12", key(GLFW_KEY_F12, GLFW_PRESS), {PeerMsg::Kd{"F12", false}}},
        {"page down", key(GLFW_KEY_PAGE_DOWN, GLFW_PRESS), {PeerMsg::Kd{"PageDown", false}}},
        {"arrow", key(GLFW_KEY_UP, GLFW_RELEASE), {PeerMsg::Ku{"ArrowUp"}}},
        {"repeat", key(GLFW_KEY_BACKSPACE, GLFW_REPEAT), {PeerMsg::Kd{"Backspace", true}}},
        {"F13 has no name", key(GLFW_KEY_F13, GLFW_PRESS), {}},
        {"keypad digit", key(GLFW_KEY_KP_0, GLFW_PRESS), {PeerMsg::Kd{"Numpad0", false}}},
        {"keypad digit without Num Lock", key(GLFW_KEY_KP_1, GLFW_PRESS), {PeerMsg::Kd{"Numpad1", false}}},
        {"last keypad digit", key(GLFW_KEY_KP_9, GLFW_RELEASE), {PeerMsg::Ku{"Numpad9"}}},
        {"keypad plus", key(GLFW_KEY_KP_ADD, GLFW_PRESS), {PeerMsg::Kd{"NumpadAdd", false}}},
        {"keypad minus", key(GLFW_KEY_KP_SUBTRACT, GLFW_REPEAT), {PeerMsg::Kd{"NumpadSubtract", true}}},
        {"keypad times", key(GLFW_KEY_KP_MULTIPLY, GLFW_PRESS), {PeerMsg::Kd{"NumpadMultiply", false}}},
        {"keypad divide", key(GLFW_KEY_KP_DIVIDE, GLFW_PRESS), {PeerMsg::Kd{"NumpadDivide", false}}},
        {"keypad point", key(GLFW_KEY_KP_DECIMAL, GLFW_PRESS), {PeerMsg::Kd{"NumpadDecimal", false}}},
        {"keypad Enter is not Enter", key(GLFW_KEY_KP_ENTER, GLFW_RELEASE), {PeerMsg::Ku{"NumpadEnter"}}},
        {"num lock", key(GLFW_KEY_NUM_LOCK, GLFW_PRESS), {PeerMsg::Kd{"NumLock", false}}},
        {"caps lock", key(GLFW_KEY_CAPS_LOCK, GLFW_PRESS), {PeerMsg::Kd{"CapsLock", false}}},
        {"keypad equals has no name", key(GLFW_KEY_KP_EQUAL, GLFW_PRESS), {}},
        {"scroll lock has no name", key(GLFW_KEY_SCROLL_LOCK, GLFW_PRESS), {}},
        {"unknown key", key(GLFW_KEY_UNKNOWN, GLFW_PRESS), {}},
    };
    // Each case starts with a fresh vector, so its expected list is compared only against the
    // messages that case produced.
    for (const Case& c : cases) {
        std::vector<PeerMsg> out;
        EXPECT_FALSE(key_event_messages(c.event, out)) << c.what;
        EXPECT_EQ(out, c.sent) << c.what;
    }
}

// The return value tells whether the event stays for the toolkit. A text event returns false and
// is dropped, because the host gets the key itself. Every other kind returns true. No case may
// send a message.
TEST(KeyEventMessages, TextIsDroppedAndOtherEventsStay) {
    struct Case {
        const char* what;
        FrameEvent event;
        bool kept;
    };
    const Case cases[] = {
        {"text", frame_event::Text{'a'}, false},
        {"pointer move", frame_event::PointerMove{3, 4}, true},
        {"pointer button", frame_event::PointerButton{GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0}, true},
        {"wheel", frame_event::Wheel{0, 1}, true},
        {"focus", frame_event::Focus{false}, true},
        {"pointer enter", frame_event::PointerEnter{true}, true},
        {"drop", frame_event::Dropped{{"/tmp/a"}}, true},
    };
    for (const Case& c : cases) {
        std::vector<PeerMsg> out;
        EXPECT_EQ(key_event_messages(c.event, out), c.kept) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
}

// The window produces only names the host knows, 101 in all.
TEST(KeyEventMessages, ProducesOneHundredAndOneDistinctNames) {
    std::set<std::string> names;
    // The loop runs over every GLFW key value from space to GLFW_KEY_LAST. GLFW_KEY_UNKNOWN lies
    // below that range and is tested above instead.
    for (int glfw_key = GLFW_KEY_SPACE; glfw_key <= GLFW_KEY_LAST; ++glfw_key) {
        if (auto name = key_code_name(glfw_key)) {
            // insert reports false in .second when the name is already present, so two keys
            // sharing a name fail here and name the duplicate.
            EXPECT_TRUE(names.insert(std::string(*name)).second) << *name;
            EXPECT_TRUE(platform::key_number_for(*name)) << *name << " is not in the host's key table";
        }
    }
    // The expected size counts only distinct names that passed the loop, so it matches the host
    // key table size stated above.
    EXPECT_EQ(names.size(), 101u);
}

// The fixture gives every hook test the same input: Ctrl+V with pointer, text and wheel events in
// between.
struct HookCase : ::testing::Test {
    App app;
    FrameInput input;

    void SetUp() override {
        // That is four key events, the text 'v' the window reports for the typed V, a pointer move
        // and a wheel step, in the order a real Ctrl+V press and release would come.
        input.events = {
            frame_event::Key{GLFW_KEY_LEFT_CONTROL, 0, GLFW_PRESS, 0},
            frame_event::PointerMove{10, 20},
            frame_event::Key{GLFW_KEY_V, 0, GLFW_PRESS, GLFW_MOD_CONTROL},
            frame_event::Text{'v'},
            frame_event::Wheel{0, -1},
            frame_event::Key{GLFW_KEY_V, 0, GLFW_RELEASE, GLFW_MOD_CONTROL},
            frame_event::Key{GLFW_KEY_LEFT_CONTROL, 0, GLFW_RELEASE, GLFW_MOD_CONTROL},
        };
    }
};

TEST_F(HookCase, WhileConnectedKeysGoToTheHostAndTheRestStaysInOrder) {
    app.view = ViewState::Connected{"pc", "linux"};
    // The hook edits input.events in place and appends to app.outgoing.
    app.raw_input_hook(input);
    // The key messages keep the order of the events: Ctrl down, V down, V up, Ctrl up. Modifiers
    // travel as their own key events, not as flags.
    const std::vector<PeerMsg> expected = {PeerMsg::Kd{"ControlLeft", false}, PeerMsg::Kd{"KeyV", false},
                                           PeerMsg::Ku{"KeyV"}, PeerMsg::Ku{"ControlLeft"}};
    EXPECT_EQ(app.outgoing, expected);
    // Only the pointer move and the wheel remain, still in their first order. Both the key events
    // and the text 'v' are gone.
    ASSERT_EQ(input.events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<frame_event::PointerMove>(input.events[0]));
    EXPECT_TRUE(std::holds_alternative<frame_event::Wheel>(input.events[1]));
}

// Home, Connecting and the password screen must neither send keys nor strip events.
TEST_F(HookCase, OtherScreensLeaveTheInputAlone) {
    for (ViewState view : {ViewState{ViewState::Home{}}, ViewState{ViewState::Connecting{}},
                           ViewState{ViewState::Password{true}}}) {
        app.view = view;
        // The hook runs on a copy, so the fixture's input stays as the reference for the size
        // check and for the next view in the loop.
        FrameInput copy = input;
        app.raw_input_hook(copy);
        EXPECT_EQ(copy.events.size(), input.events.size());
        // app.outgoing is never cleared between views, so this also checks that no earlier view in
        // the loop sent anything.
        EXPECT_TRUE(app.outgoing.empty());
    }
}

}  // namespace
}  // namespace nelvora::ui
