/*
 * Tests the home screen's text and command helpers without drawing anything. For each server state
 * it checks the status title and colour, the offline banner and the shown device ID. It also
 * covers clipboard and label formatting, the connected-controller filter, and the commands built
 * for answers, kicks and recent picks. Only the last test needs a TestApp, to read back the queued
 * command.
 */
#include "ui/home_screen.h"

#include <gtest/gtest.h>

#include "home_test_app.h"

namespace nelvora::ui {
namespace {

using test::TestApp;


// One server state and everything the home screen derives from it. banner is empty when no banner
// is shown, and device_id is the dash placeholder until the server gives an ID.
struct ServerCase {
    const char* name;
    ServerStatus server;
    std::string_view status_text;
    Rgb status_colour;
    std::optional<std::string> banner;
    std::string device_id;
};

class ServerTexts : public ::testing::TestWithParam<ServerCase> {};

TEST_P(ServerTexts, TitleBannerAndId) {
    const ServerCase& c = GetParam();
    StatusLook look = status_look(c.server);
    EXPECT_EQ(look.text, c.status_text);
    EXPECT_TRUE(look.colour == c.status_colour);
    EXPECT_EQ(server_banner_text(c.server), c.banner);
    EXPECT_EQ(device_id_text(c.server), c.device_id);
}

INSTANTIATE_TEST_SUITE_P(
    Home, ServerTexts,
    ::testing::Values(
        ServerCase{"Connecting", server_status::Connecting{}, "Connecting…", GREY, std::nullopt, "— — —"},
        ServerCase{"Online", server_status::Online{"123456789"}, "Ready", ACCENT, std::nullopt, "123 456 789"},
        ServerCase{"OnlineShortId", server_status::Online{"1234567"}, "Ready", ACCENT, std::nullopt, "123 456 7"},
        ServerCase{"OfflineNoServer", server_status::Offline{""}, "Offline", RED,
                   "Looking up the server… If this stays, set one under Settings.", "— — —"},
        ServerCase{"OfflineWithReason", server_status::Offline{"connection refused"}, "Offline", RED,
                   "Cannot reach the server: connection refused. Retrying…", "— — —"}),
    [](const auto& info) { return info.param.name; });

TEST(HomeTexts, CopiedIdHasNoSpaces) {
    // device_id_text shows 123 456 7, and stripping the spaces must give back exactly the digits
    // the server sent.
    EXPECT_EQ(id_for_clipboard(device_id_text(server_status::Online{"1234567"})), "1234567");
}

TEST(HomeTexts, RequestTitleNamesTheSenderOrADevice) {
    EXPECT_EQ(request_title({"s1", "123456"}), "123 456 wants to control this device");
    EXPECT_EQ(request_title({"s1", std::nullopt}), "A device wants to control this device");
}

TEST(HomeTexts, ControllerLabel) {
    EXPECT_EQ(controller_label({"s1", "9876543", true}), "987 654 3");
    EXPECT_EQ(controller_label({"s1", std::nullopt, true}), "Unknown device");
}

TEST(HomeControllers, OnlyConnectedOnesInListOrder) {
    std::vector<ControllerInfo> list = {
        {"a", "111", true}, {"b", "222", false}, {"c", std::nullopt, true}, {"d", "444", false}};
    // Keeps entries whose third field is true, in list order, including c, which has no sender ID.
    std::vector<ControllerInfo> shown = connected_controllers(list);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].session, "a");
    EXPECT_EQ(shown[1].session, "c");
    EXPECT_TRUE(connected_controllers({{"b", "222", false}}).empty());
}

TEST(HomeCommands, AllowAndDenyAnswerTheirSession) {
    for (bool allow : {true, false}) {
        UiCommand command = answer_command({"host-7", "123"}, allow);
        const auto* answer = std::get_if<ui_command::Answer>(&command);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->session, "host-7");
        EXPECT_EQ(answer->allow, allow);
    }
}

TEST(HomeCommands, DisconnectKicksThatController) {
    UiCommand command = kick_command({"host-3", "555", true});
    const auto* kick = std::get_if<ui_command::Kick>(&command);
    ASSERT_NE(kick, nullptr);
    EXPECT_EQ(kick->session, "host-3");
}

TEST(HomeRecent, FillsTheFieldFormattedAndDialsTheDigits) {
    TestApp t;
    t.app.remote_id = "42";
    t.app.notice = "earlier failure";
    // Picking a recent entry also clears an earlier notice and sends exactly one Connect carrying
    // the raw digits.
    pick_recent(t.app, "123456789");
    EXPECT_EQ(t.app.remote_id, "123 456 789");
    EXPECT_EQ(t.app.dialled, "123456789");
    EXPECT_FALSE(t.app.notice);
    std::vector<UiCommand> sent = t.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* connect = std::get_if<ui_command::Connect>(&sent[0]);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->id, "123456789");
}

}  // namespace
}  // namespace nelvora::ui
