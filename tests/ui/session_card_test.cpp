/*
 * Tests the password dialog. dialog_line gives each DialogMode its line and colour, and
 * dialog_asks_password says whether that mode asks for a password. submit_password sends the field
 * as one Password command, clears the field and moves the view to Connecting. On an empty field it
 * returns false and changes nothing.
 */
#include "ui/session_card.h"

#include <gtest/gtest.h>

#include "home_test_app.h"

namespace nelvora::ui {
namespace {

using test::TestApp;


TEST(PasswordDialog, LinePerMode) {
    struct Case {
        DialogMode mode;
        std::string_view text;
        Rgb colour;
        bool asks;
    };
    for (const Case& c : {Case{DialogMode::Ask, "Enter the password shown on that device.", GREY, true},
                          Case{DialogMode::WrongPassword, "Wrong password, try again.", RED, true},
                          Case{DialogMode::Connecting, "Connecting…", GREY, false}}) {
        SCOPED_TRACE(int(c.mode));
        DialogLine line = dialog_line(c.mode);
        EXPECT_EQ(line.text, c.text);
        EXPECT_TRUE(line.colour == c.colour);
        EXPECT_EQ(dialog_asks_password(c.mode), c.asks);
    }
}

TEST(PasswordDialog, EmptyFieldSendsNothing) {
    TestApp t;
    t.app.view = ViewState::Password{true};
    // An empty field returns false and sends nothing. The view stays Password and keeps its wrong
    // flag as it was.
    EXPECT_FALSE(submit_password(t.app));
    EXPECT_TRUE(t.sent().empty());
    ASSERT_TRUE(std::holds_alternative<ViewState::Password>(t.app.view));
    EXPECT_TRUE(std::get<ViewState::Password>(t.app.view).wrong);
}

TEST(PasswordDialog, TextIsSentOnceAndTheViewConnects) {
    TestApp t;
    t.app.view = ViewState::Password{false};
    // The inner space must reach the command unchanged, so the field is not trimmed.
    t.app.password_input = "pa ss";
    EXPECT_TRUE(submit_password(t.app));
    EXPECT_TRUE(t.app.password_input.empty());
    EXPECT_TRUE(std::holds_alternative<ViewState::Connecting>(t.app.view));
    // A second submit in the same frame finds the field empty.
    EXPECT_FALSE(submit_password(t.app));
    // Only one command is sent across both submits, because the first submit cleared the field.
    std::vector<UiCommand> sent = t.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* password = std::get_if<ui_command::Password>(&sent[0]);
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->password, "pa ss");
}

}  // namespace
}  // namespace nelvora::ui
