// The home screen, session card and Settings drawn for real (no window): each control pressed
// sends what it should, and nothing is sent without input.

#include <functional>

#include <gtest/gtest.h>

#include "headless_imgui.h"
#include "home_test_app.h"
#include "ui/settings_section.h"
#include "ui/update_row.h"

namespace nelvora::ui {
namespace {

using test::HeadlessImGui;
using test::TestApp;

// A test app with a headless ImGui context and a toolkit that shares its fonts. The app starts
// online with ID 123456789 and password k3x9p2, which the copy tests read back from the clipboard.
struct Screen : TestApp {
    HeadlessImGui imgui;
    ToolkitContext toolkit;

    Screen() {
        toolkit.fonts = imgui.fonts;
        // The app reaches the fonts through this pointer, so the toolkit must outlive every frame
        // drawn; as a member of the same object, it does.
        app.toolkit = &toolkit;
        app.server = server_status::Online{"123456789"};
        app.password = "k3x9p2";
    }

    // What App::ui shows for the home and password views.
    void draw() {
        // Each frame picks the view the same way. A password view shows the session card asking,
        // or in wrong-password mode after a rejection. A connecting view shows the card in
        // connecting mode. Any other view shows the home screen.
        imgui.frame([&] {
            if (const auto password = std::get_if<ViewState::Password>(&app.view)) {
                session_card(app, password->wrong ? DialogMode::WrongPassword : DialogMode::Ask);
            } else if (std::holds_alternative<ViewState::Connecting>(app.view)) {
                session_card(app, DialogMode::Connecting);
            } else {
                draw_home(app);
            }
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) draw();
    }
    // Activation is queued in one frame and acts in the next.
    void press(std::vector<std::string> path) {
        imgui.press(std::move(path));
        // The first frame queues the ImGui activation by ID and the widget reacts in the second,
        // so a single frame would check before the press lands.
        frames(2);
    }
};

// The one command sent, when it is a T.
template <class T>
std::optional<T> only(const std::vector<UiCommand>& sent) {
    // Gives nothing both when the count is not one and when the single command is of another type,
    // so a test fails on extra commands as well as on wrong ones.
    if (sent.size() != 1 || !std::holds_alternative<T>(sent[0])) return std::nullopt;
    return std::get<T>(sent[0]);
}

// Draws every update state, server state and dialog view with no press, typing or Enter. The queue
// must stay empty and the password field must keep its text.
TEST(HomeControls, NothingIsSentWithoutInput) {
    Screen s;
    s.app.requests = {{"r1", "555"}, {"r2", std::nullopt}};
    s.app.controllers = {{"c1", "777", true}, {"r1", "555", false}};
    s.app.notice = "The other device ended the session.";
    s.app.config.recent = {"111", "222", "333", "444", "555", "666", "777", "888", "999"};
    s.app.config.permanent_k1 = "a2V5";
    s.app.remote_id = "123";
    const std::vector<UpdateStatus> statuses = {
        update_status::Idle{},        update_status::Checking{},        update_status::UpToDate{},
        update_status::Downloading{"0.2.0"}, update_status::Ready{"0.2.0"}, update_status::Failed{"no feed"}};
    for (const UpdateStatus& status : statuses) {
        s.app.update->status = status;
        // Two frames per state, the same span a press needs to take effect.
        s.frames(2);
    }
    for (ServerStatus server : {ServerStatus(server_status::Connecting{}), ServerStatus(server_status::Offline{""}),
                                ServerStatus(server_status::Offline{"refused"})}) {
        s.app.server = server;
        s.frames(2);
    }
    // Settings is drawn once with a permanent key and once without it, so the frames both with and
    // without a Remove button are covered.
    s.imgui.frame([&] { settings_section(s.app); });
    s.app.config.permanent_k1.reset();
    s.imgui.frame([&] { settings_section(s.app); });
    s.app.dialled = "123456789";
    for (ViewState view : {ViewState(ViewState::Password{false}), ViewState(ViewState::Password{true}),
                           ViewState(ViewState::Connecting{})}) {
        s.app.view = view;
        s.app.password_input = "typed";
        // Three frames per view are enough for the password field to take focus by itself, which
        // must still send nothing.
        s.frames(3);
    }
    EXPECT_TRUE(s.sent().empty());
    // Drawing alone must not clear the typed password; only sending it does, as the Enter test
    // shows.
    EXPECT_EQ(s.app.password_input, "typed");
}

// One parameterised press. setup prepares the app before the first frame, path is the ImGui ID
// path of the control inside the home panel, and check inspects what was sent and the app
// afterwards.
struct PressCase {
    const char* name;
    std::function<void(App&)> setup;
    std::vector<std::string> path;
    std::function<void(const std::vector<UiCommand>&, const App&)> check;
};

// Lets gtest print a case by its name instead of dumping its std::function members.
void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

class HomePress : public ::testing::TestWithParam<PressCase> {};

TEST_P(HomePress, SendsItsCommand) {
    const PressCase& c = GetParam();
    Screen s;
    c.setup(s.app);
    // One frame first, so the control has been drawn and its ID exists before the queued
    // activation looks it up.
    s.frames(1);
    s.press(c.path);
    c.check(s.sent(), s.app);
}

void no_setup(App&) {}
// r2 has no sender ID, so the Allow case also covers a request from an unknown device.
void two_requests(App& app) { app.requests = {{"r1", "555"}, {"r2", std::nullopt}}; }

INSTANTIATE_TEST_SUITE_P(
    Home, HomePress,
    ::testing::Values(
        PressCase{"Allow", two_requests, {"r2", "Allow"},
                  [](const auto& sent, const App& app) {
                      // The path {"r2", "Allow"} pushes the session ID before the label, so only
                      // r2's Allow is pressed, not r1's.
                      const auto answer = only<ui_command::Answer>(sent);
                      ASSERT_TRUE(answer);
                      EXPECT_EQ(answer->session, "r2");
                      EXPECT_TRUE(answer->allow);
                      EXPECT_EQ(app.requests.size(), 2u);  // gone only when the engine says so
                  }},
        PressCase{"Deny", two_requests, {"r1", "Deny"},
                  [](const auto& sent, const App&) {
                      const auto answer = only<ui_command::Answer>(sent);
                      ASSERT_TRUE(answer);
                      EXPECT_EQ(answer->session, "r1");
                      EXPECT_FALSE(answer->allow);
                  }},
        PressCase{"NewPassword", no_setup, {"New"},
                  [](const auto& sent, const App&) { EXPECT_TRUE(only<ui_command::NewPassword>(sent)); }},
        PressCase{"KickController",
                  [](App& app) { app.controllers = {{"c0", "1", false}, {"c1", "777", true}, {"c2", "8", true}}; },
                  {"c2", "Disconnect"},
                  [](const auto& sent, const App&) {
                      // c2 is the later of the two connected controllers and c0 is not connected,
                      // so the kick must come from that row's own session rather than the first
                      // one listed.
                      const auto kick = only<ui_command::Kick>(sent);
                      ASSERT_TRUE(kick);
                      EXPECT_EQ(kick->session, "c2");
                  }},
        PressCase{"Dismiss", [](App& app) { app.notice = "Session ended."; }, {"Dismiss"},
                  [](const auto& sent, const App& app) {
                      // Dismiss clears the notice within the UI and sends nothing to the engine.
                      EXPECT_TRUE(sent.empty());
                      EXPECT_FALSE(app.notice);
                  }},
        PressCase{"ConnectOnline", [](App& app) { app.remote_id = "123 456-7"; }, {"Connect"},
                  [](const auto& sent, const App& app) {
                      // The field holds "123 456-7". Connect drops the space and the dash, so both
                      // the command and app.dialled carry the seven digits 1234567.
                      const auto connect = only<ui_command::Connect>(sent);
                      ASSERT_TRUE(connect);
                      EXPECT_EQ(connect->id, "1234567");
                      EXPECT_EQ(app.dialled, "1234567");
                  }},
        PressCase{"ConnectDisabledOffline",
                  [](App& app) {
                      // With the server offline, Connect must send nothing even when the field
                      // holds a full ID.
                      app.remote_id = "1234567";
                      app.server = server_status::Offline{"refused"};
                  },
                  {"Connect"}, [](const auto& sent, const App&) { EXPECT_TRUE(sent.empty()); }},
        PressCase{"RecentDialsEvenOffline",
                  [](App& app) {
                      app.server = server_status::Offline{""};
                      app.remote_id = "42";
                      app.config.recent = {"111222333", "987654321"};
                  },
                  {"987654321", "987 654 321"},
                  [](const auto& sent, const App& app) {
                      // Recent entries dial even when offline. The row's ID is the raw digits and
                      // its label is the formatted 987 654 321, which also replaces the 42 in the
                      // field.
                      const auto connect = only<ui_command::Connect>(sent);
                      ASSERT_TRUE(connect);
                      EXPECT_EQ(connect->id, "987654321");
                      EXPECT_EQ(app.remote_id, "987 654 321");
                  }},
        PressCase{"RestartWithNothingPending",
                  [](App& app) { app.update->status = update_status::Ready{"0.2.0"}; },
                  {"Restart now"},
                  [](const auto& sent, const App& app) {
                      // In this test app, Restart now sends no command and leaves the update
                      // status Ready as it was.
                      EXPECT_TRUE(sent.empty());
                      EXPECT_EQ(read_update_status(*app.update), UpdateStatus(update_status::Ready{"0.2.0"}));
                  }}),
    [](const auto& info) { return info.param.name; });

TEST(HomeControls, CopyPutsTheIdDigitsOnTheClipboard) {
    Screen s;
    s.frames(1);
    // Both buttons are labelled Copy, and the part after ## keeps their IDs apart. The ID goes to
    // the clipboard as 123456789, without the grouping spaces shown on screen.
    s.press({"Copy##id"});
    EXPECT_STREQ(ImGui::GetClipboardText(), "123456789");
    s.press({"Copy##password"});
    EXPECT_STREQ(ImGui::GetClipboardText(), "k3x9p2");
}

TEST(HomeControls, NoCopyButtonBeforeTheIdIsKnown) {
    Screen s;
    s.app.server = server_status::Connecting{};
    // A sentinel text: a Copy button drawn while connecting would overwrite it when pressed.
    ImGui::SetClipboardText("untouched");
    s.frames(1);
    s.press({"Copy##id"});
    EXPECT_STREQ(ImGui::GetClipboardText(), "untouched");
}

TEST(HomeControls, EnterInTheRemoteIdFieldDialsEvenOffline) {
    Screen s;
    s.app.server = server_status::Offline{"refused"};
    s.frames(1);
    // Pressing the text field gives it keyboard focus, because frame sets the navigation source to
    // keyboard; the typed text then goes into remote_id.
    s.press({"##remote-id"});
    s.imgui.type("123-456");
    s.frames(1);
    // Typing alone sends nothing, and the field keeps the dash as typed.
    EXPECT_EQ(s.app.remote_id, "123-456");
    EXPECT_TRUE(s.sent().empty());
    s.imgui.enter();
    s.frames(1);
    const std::vector<UiCommand> sent = s.sent();
    const auto connect = only<ui_command::Connect>(sent);
    ASSERT_TRUE(connect);
    // Enter drops the dash, so 123-456 dials as 123456 although the server is offline.
    EXPECT_EQ(connect->id, "123456");
}

TEST(PasswordControls, EnterSendsTheTypedPasswordOnce) {
    for (bool wrong : {false, true}) {
        SCOPED_TRACE(wrong);
        Screen s;
        s.app.dialled = "123456789";
        s.app.view = ViewState::Password{wrong};
        s.frames(2);  // the field takes the keyboard focus by itself
        s.imgui.enter();
        s.frames(1);
        EXPECT_TRUE(s.sent().empty()) << "Enter on an empty field";
        s.frames(2);  // focused again
        s.imgui.type("s3cret");
        s.frames(1);
        EXPECT_EQ(s.app.password_input, "s3cret");
        s.imgui.enter();
        s.frames(2);
        const std::vector<UiCommand> sent = s.sent();
        const auto password = only<ui_command::Password>(sent);
        ASSERT_TRUE(password);
        EXPECT_EQ(password->password, "s3cret");
        // After sending, the field is emptied and the view moves to connecting.
        EXPECT_TRUE(s.app.password_input.empty());
        EXPECT_TRUE(std::holds_alternative<ViewState::Connecting>(s.app.view));
    }
}

TEST(PasswordControls, ConnectAndCancel) {
    Screen s;
    s.app.view = ViewState::Password{false};
    s.frames(2);  // the field has the focus
    // Pressing the button takes the focus away from the password field.
    s.press({"Connect"});
    EXPECT_TRUE(s.sent().empty()) << "Connect with an empty field";
    s.frames(3);  // the button lets go, then the field takes the focus back
    s.imgui.type("typed");
    s.frames(1);
    EXPECT_EQ(s.app.password_input, "typed");
    s.press({"Connect"});
    const auto password = only<ui_command::Password>(s.sent());
    ASSERT_TRUE(password);
    EXPECT_EQ(password->password, "typed");
    // Cancel sends Disconnect, yet the view stays Connecting afterwards.
    s.press({"Cancel"});  // now in the connecting view
    EXPECT_TRUE(only<ui_command::Disconnect>(s.sent()));
    EXPECT_TRUE(std::holds_alternative<ViewState::Connecting>(s.app.view));
}

// The Settings body, pressed directly (the section is closed by default).
struct SettingsScreen : Screen {
    // Draws only the Settings body, so its controls can be reached without opening the closed
    // section. It uses two frames for the same reason as Screen::press.
    void press_setting(std::vector<std::string> path) {
        imgui.press(std::move(path));
        for (int i = 0; i < 2; ++i) imgui.frame([&] { settings_section(app); });
    }
};

TEST(SettingsControls, SetNeedsEightCharacters) {
    SettingsScreen s;
    // The limit counts characters, not bytes: seven two-byte letters make 14 bytes yet are
    // refused, and adding ß makes eight, which is accepted.
    s.app.new_password_input = "éüöäéüö";  // 7 characters, 14 bytes
    s.press_setting({"Set"});
    EXPECT_TRUE(s.sent().empty());
    EXPECT_EQ(s.app.new_password_input, "éüöäéüö");
    s.app.new_password_input += "ß";
    s.press_setting({"Set"});
    const auto set = only<ui_command::SetPermanentPassword>(s.sent());
    ASSERT_TRUE(set);
    // The password is sent as written, and the input is cleared afterwards.
    EXPECT_EQ(set->password, std::optional<std::string>("éüöäéüöß"));
    EXPECT_TRUE(s.app.new_password_input.empty());
}

TEST(SettingsControls, RemoveShownOnlyWithAPermanentPassword) {
    SettingsScreen s;
    // Without a permanent key there is no Remove button, so this press does nothing. With a key,
    // Remove sends a set command with no password.
    s.press_setting({"Remove"});
    EXPECT_TRUE(s.sent().empty());
    s.app.config.permanent_k1 = "a2V5";
    s.press_setting({"Remove"});
    const auto set = only<ui_command::SetPermanentPassword>(s.sent());
    ASSERT_TRUE(set);
    EXPECT_FALSE(set->password);
}

TEST(SettingsControls, AskCheckboxFlipsAtOnce) {
    SettingsScreen s;
    s.app.config.ask_before_allow = true;
    // The checkbox changes the config in the same press and sends the new value, false here.
    s.press_setting({"Ask me before each connection"});
    EXPECT_FALSE(s.app.config.ask_before_allow);
    const auto ask = only<ui_command::SetAskBeforeAllow>(s.sent());
    ASSERT_TRUE(ask);
    EXPECT_FALSE(ask->ask);
}

TEST(SettingsControls, ApplyOnlyWhenTheTrimmedAddressChanged) {
    SettingsScreen s;
    s.app.server_input = "   ";
    // An address of only spaces trims to nothing and sends no command.
    s.press_setting({"Apply"});
    EXPECT_TRUE(s.sent().empty());
    s.app.server_input = " wss://signal.example ";
    s.press_setting({"Apply"});
    const auto server = only<ui_command::SetServer>(s.sent());
    ASSERT_TRUE(server);
    // The trimmed text decides whether to send, but the command and the field keep the spaces as
    // typed.
    EXPECT_EQ(server->url, " wss://signal.example ");
    EXPECT_EQ(s.app.server_input, " wss://signal.example ");
}

TEST(SettingsControls, EnterInTheServerFieldSendsNothing) {
    SettingsScreen s;
    s.press_setting({"##server"});
    s.imgui.type("wss://x.example");
    s.imgui.frame([&] { settings_section(s.app); });
    EXPECT_EQ(s.app.server_input, "wss://x.example");
    s.imgui.enter();
    // Unlike in the remote ID field, Enter here does not apply the address; only the Apply button
    // does.
    for (int i = 0; i < 2; ++i) s.imgui.frame([&] { settings_section(s.app); });
    EXPECT_TRUE(s.sent().empty());
}

}  // namespace
}  // namespace nelvora::ui
