#include "platform/input_injector.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <memory>
#include <string>

#include "support/scoped_env.h"
#include "x_probe.h"
#include "xvfb_server.h"

using namespace nelvora;
using namespace nelvora::platform;
using nelvora::testing::XInputEvent;
using Msg = protocol::PeerMsg;

namespace {

XInputEvent key_event(bool press, unsigned code) { return {true, press, code}; }
XInputEvent button_event(bool press, unsigned code) { return {false, press, code}; }

class InjectorOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(xvfb.display().empty()) << xvfb.error();
        env.set("DISPLAY", xvfb.display());
        probe = std::make_unique<nelvora::testing::XProbe>(xvfb.display());
        ASSERT_TRUE(probe->ok());
        injector = std::make_unique<InputInjector>();
        ASSERT_TRUE(injector->connected());
    }

    void inject(Msg msg, const std::string& session = "s1") { injector->inject_input(session, std::move(msg)); }

    nelvora::testing::XvfbServer xvfb;
    nelvora::testing::ScopedEnv env;
    std::unique_ptr<nelvora::testing::XProbe> probe;
    std::unique_ptr<InputInjector> injector;
};

}  // namespace

TEST_F(InjectorOnXvfb, MovesThePointerToTheConvertedCoordinates) {
    struct Case {
        double x, y;
        int px, py;
    };
    const Case cases[] = {
        {0.5, 0.5, 640, 360}, {0, 0, 0, 0}, {1, 1, 1279, 719}, {0.25, 0.75, 320, 539}, {1.5, -0.2, 1279, 0},
    };
    for (const auto& c : cases) {
        inject(Msg::Mm{c.x, c.y});
        auto at = probe->pointer();
        EXPECT_EQ(at.x, c.px) << c.x;
        EXPECT_EQ(at.y, c.py) << c.y;
    }
}

TEST_F(InjectorOnXvfb, PressesAndReleasesButtonsWhereTheMessageSays) {
    struct Step {
        Msg msg;
        int px, py;
        unsigned buttons;
    };
    const Step steps[] = {
        {Msg::Md{0, 0.5, 0.5}, 640, 360, 0b001},  {Msg::Md{7, 0.25, 0.75}, 320, 539, 0b101},
        {Msg::Mu{0, 0, 0}, 0, 0, 0b100},          {Msg::Md{1, 1, 1}, 1279, 719, 0b110},
        {Msg::Mu{2, 1, 1}, 1279, 719, 0b010},     {Msg::Mu{1, 0.5, 0.5}, 640, 360, 0},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        inject(steps[i].msg);
        auto at = probe->pointer();
        EXPECT_EQ(at.x, steps[i].px) << "step " << i;
        EXPECT_EQ(at.y, steps[i].py) << "step " << i;
        EXPECT_EQ(at.buttons, steps[i].buttons) << "step " << i;
    }
}

TEST_F(InjectorOnXvfb, TurnsWheelMessagesIntoClicksVerticalFirst) {
    inject(Msg::Mm{0.5, 0.5});
    inject(Msg::Wh{-1, 1});       // down, then left
    inject(Msg::Wh{0, 0});        // nothing
    inject(Msg::Wh{0.5, -0.5});   // half a notch each way: kept
    inject(Msg::Wh{0.5, -0.5});   // completes up and right
    inject(Msg::Wh{0, -0.5}, "s2");  // another session's half notch is its own
    const std::vector<XInputEvent> expected = {
        button_event(true, 5), button_event(false, 5), button_event(true, 6), button_event(false, 6),
        button_event(true, 4), button_event(false, 4), button_event(true, 7), button_event(false, 7),
    };
    EXPECT_EQ(probe->events(expected.size() + 1, std::chrono::milliseconds(300)), expected);
}

TEST_F(InjectorOnXvfb, PressesKeysByTheirEvdevKeycodes) {
    inject(Msg::Kd{"KeyA", false});
    inject(Msg::Kd{"ArrowUp", false});
    inject(Msg::Kd{"Pause", false});  // not in the table
    inject(Msg::Kd{"keya", false});
    EXPECT_EQ(probe->keys_down(), (std::vector<unsigned>{38, 111}));
    inject(Msg::Ku{"KeyA"});
    inject(Msg::Act{"home"});
    inject(Msg::Bye{});
    EXPECT_EQ(probe->keys_down(), (std::vector<unsigned>{111}));
    inject(Msg::Ku{"ArrowUp"});
    EXPECT_EQ(probe->keys_down(), std::vector<unsigned>{});
}

TEST_F(InjectorOnXvfb, TypesTextOnMappedKeysOrOnSpareKeycodesGivenBackAtTheEnd) {
    inject(Msg::Text{""});
    // a (mapped), A (shifted only), ä, euro, Return, then ä again and three more unmapped symbols.
    inject(Msg::Text{"aA\xC3\xA4\xE2\x82\xAC\n\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"});
    auto events = probe->events(19, std::chrono::milliseconds(300));
    ASSERT_EQ(events.size(), 18u);
    std::vector<unsigned> pressed;
    for (std::size_t i = 0; i < events.size(); i += 2) {
        EXPECT_EQ(events[i], key_event(true, events[i].code)) << i;
        EXPECT_EQ(events[i + 1], key_event(false, events[i].code)) << i;
        pressed.push_back(events[i].code);
    }
    EXPECT_EQ(pressed[0], 38u);
    EXPECT_EQ(pressed[4], 36u);  // Return
    const unsigned a_upper = pressed[1], a_umlaut = pressed[2], euro = pressed[3];
    for (unsigned kc : {a_upper, a_umlaut, euro}) EXPECT_NE(kc, 38u);
    EXPECT_EQ(pressed[5], a_umlaut);  // still mapped from before
    // Four spares in use (A, ä, euro, ö); ü takes the least recently used one, A's.
    EXPECT_EQ(pressed[7], a_upper);
    // ß went to the next least recently used: euro's.
    EXPECT_EQ(pressed[8], euro);
    EXPECT_EQ(probe->keysym(a_upper), XK_udiaeresis);
    EXPECT_EQ(probe->keysym(a_umlaut), XK_adiaeresis);
    EXPECT_EQ(probe->keysym(pressed[6]), XK_odiaeresis);
    EXPECT_EQ(probe->keysym(euro), XK_ssharp);
    EXPECT_EQ(probe->keys_down(), std::vector<unsigned>{});

    injector.reset();
    for (unsigned kc : {a_upper, a_umlaut, euro, pressed[6]}) EXPECT_EQ(probe->keysym(kc), 0ul) << kc;
    EXPECT_EQ(probe->keysym(38), XK_a);
}

TEST_F(InjectorOnXvfb, ReleasesWhatAnEndedSessionStillHolds) {
    inject(Msg::Kd{"ShiftLeft", false}, "a");
    inject(Msg::Kd{"KeyQ", false}, "a");
    inject(Msg::Ku{"KeyQ"}, "a");
    inject(Msg::Md{0, 0.5, 0.5}, "a");
    inject(Msg::Kd{"ShiftLeft", false}, "b");
    inject(Msg::Kd{"KeyZ", false}, "b");
    inject(Msg::Md{2, 0.5, 0.5}, "b");
    EXPECT_EQ(probe->keys_down(), (std::vector<unsigned>{50, 52}));
    EXPECT_EQ(probe->pointer().buttons, 0b101u);

    injector->handle(ReleaseAll{"a"});  // Shift is still b's
    EXPECT_EQ(probe->keys_down(), (std::vector<unsigned>{50, 52}));
    EXPECT_EQ(probe->pointer().buttons, 0b100u);

    injector->handle(ReleaseAll{"b"});
    EXPECT_EQ(probe->keys_down(), std::vector<unsigned>{});
    EXPECT_EQ(probe->pointer().buttons, 0u);
}

TEST_F(InjectorOnXvfb, DropsInputOnceTheServerIsGone) {
    inject(Msg::Mm{0.5, 0.5});
    xvfb.kill();
    ::testing::internal::CaptureStderr();
    inject(Msg::Mm{0.25, 0.25});
    inject(Msg::Kd{"KeyA", false});
    injector->handle(ReleaseAll{"s1"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(injector->connected());
    const std::string line = "input: lost the X display; input is dropped\n";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line), err.rfind(line)) << err;
}

TEST(InjectorWithoutDisplay, SaysSoOnceAndDropsInput) {
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, "input: no X display (DISPLAY is not set); input is dropped\n"},
        {":4093", "input: cannot open X display \":4093\"; input is dropped\n"},
    };
    for (const auto& [display, expected] : cases) {
        nelvora::testing::ScopedEnv env;
        display ? env.set("DISPLAY", display) : env.unset("DISPLAY");
        ::testing::internal::CaptureStderr();
        InputInjector injector;
        injector.inject_input("s", Msg::Kd{"KeyA", false});
        injector.handle(ReleaseAll{"s"});
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
        EXPECT_FALSE(injector.connected());
    }
}
