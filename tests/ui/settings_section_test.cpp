/*
 * Tests the settings section. count_scalar_values counts the Unicode scalar values in UTF-8 text,
 * not its bytes. can_set_permanent_password needs at least eight of them, and spaces count.
 * can_apply_server is true only when the typed text, after trimming ASCII and Unicode blanks,
 * differs from the saved one. The comparison is case-sensitive. Each command helper sends exactly
 * one UiCommand through TestApp, and the helpers differ in whether they clear their field.
 */
#include "ui/settings_section.h"

#include <gtest/gtest.h>

#include "home_test_app.h"

namespace nelvora::ui {
namespace {

using test::TestApp;

struct LengthCase {
    const char* name;
    std::string text;
    std::size_t characters;
    bool can_set;
};

class PermanentPasswordLength : public ::testing::TestWithParam<LengthCase> {};

// MixedEight shows the count: a, b, € (3 bytes), d, 😀 (4 bytes), f, space and g make 13 bytes but
// 8 characters, so it passes.
TEST_P(PermanentPasswordLength, CountsCharactersNotBytes) {
    const LengthCase& c = GetParam();
    EXPECT_EQ(count_scalar_values(c.text), c.characters);
    EXPECT_EQ(can_set_permanent_password(c.text), c.can_set);
}

// FourTwoByteLetters has 8 bytes but only 4 characters and must fail. A byte count would let it
// pass.
INSTANTIATE_TEST_SUITE_P(
    Settings, PermanentPasswordLength,
    ::testing::Values(LengthCase{"Empty", "", 0, false},                       //
                      LengthCase{"SevenAscii", "abcdefg", 7, false},            //
                      LengthCase{"EightAscii", "abcdefgh", 8, true},            //
                      LengthCase{"EightSpaces", "        ", 8, true},           // not trimmed
                      LengthCase{"FourTwoByteLetters", "éüöä", 4, false},       // 8 bytes
                      LengthCase{"EightTwoByteLetters", "éüöäéüöä", 8, true},   //
                      LengthCase{"SevenFourByte", "😀😀😀😀😀😀😀", 7, false},  // 28 bytes
                      LengthCase{"MixedEight", "ab€d😀f g", 8, true}),
    [](const auto& info) { return info.param.name; });

struct ServerFieldCase {
    const char* name;
    std::string typed;
    std::string saved;
    bool can_apply;
};

class ServerApply : public ::testing::TestWithParam<ServerFieldCase> {};

// The trimmed field is compared with the saved URL. Blanks alone over an empty saved value give no
// change.
TEST_P(ServerApply, EnabledWhenTrimmedTextDiffers) {
    const ServerFieldCase& c = GetParam();
    EXPECT_EQ(can_apply_server(c.typed, c.saved), c.can_apply);
}

// ClearedField counts as a change, so clearing a saved server can be applied. CaseDiffers shows
// that no case folding is done.
INSTANTIATE_TEST_SUITE_P(
    Settings, ServerApply,
    ::testing::Values(ServerFieldCase{"BothEmpty", "", "", false},
                      ServerFieldCase{"OnlySpacesOverEmpty", "   ", "", false},
                      ServerFieldCase{"UnicodeSpacesOverEmpty", "\u00a0\u3000\t", "", false},
                      ServerFieldCase{"UrlWithSpacesOverEmpty", "  wss://a.example  ", "", true},
                      ServerFieldCase{"SameAsSaved", "wss://a.example", "wss://a.example", false},
                      ServerFieldCase{"SameWithSpaces", " wss://a.example\u00a0", "wss://a.example", false},
                      ServerFieldCase{"ClearedField", "", "wss://a.example", true},
                      ServerFieldCase{"CaseDiffers", "WSS://a.example", "wss://a.example", true}),
    [](const auto& info) { return info.param.name; });

// Setting a password sends the field text wrapped in an optional and then clears the field.
TEST(SettingsCommands, SetTakesTheFieldText) {
    TestApp t;
    t.app.new_password_input = "correct horse";
    set_permanent_password(t.app);
    EXPECT_TRUE(t.app.new_password_input.empty());
    std::vector<UiCommand> sent = t.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* set = std::get_if<ui_command::SetPermanentPassword>(&sent[0]);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->password, std::optional<std::string>("correct horse"));
}

// Removing sends SetPermanentPassword with an empty optional. The field is left as typed.
TEST(SettingsCommands, RemoveSendsNoPassword) {
    TestApp t;
    t.app.new_password_input = "kept as typed";
    remove_permanent_password(t.app);
    EXPECT_EQ(t.app.new_password_input, "kept as typed");
    std::vector<UiCommand> sent = t.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* set = std::get_if<ui_command::SetPermanentPassword>(&sent[0]);
    ASSERT_NE(set, nullptr);
    EXPECT_FALSE(set->password);
}

// Each run starts from the opposite value. The local config must change at once, not on a reply,
// and the same value must be sent.
TEST(SettingsCommands, AskBeforeAllowShowsAtOnceAndIsSent) {
    for (bool ask : {false, true}) {
        TestApp t;
        t.app.config.ask_before_allow = !ask;
        set_ask_before_allow(t.app, ask);
        EXPECT_EQ(t.app.config.ask_before_allow, ask);
        std::vector<UiCommand> sent = t.sent();
        ASSERT_EQ(sent.size(), 1u);
        const auto* command = std::get_if<ui_command::SetAskBeforeAllow>(&sent[0]);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->ask, ask);
    }
}

// Trimming only decides whether Apply is enabled. The URL is sent with its spaces, and the field
// keeps them too.
TEST(SettingsCommands, ApplySendsTheServerAsTypedAndKeepsIt) {
    TestApp t;
    t.app.server_input = "  wss://signal.example:8443  ";
    apply_server(t.app);
    EXPECT_EQ(t.app.server_input, "  wss://signal.example:8443  ");
    std::vector<UiCommand> sent = t.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* server = std::get_if<ui_command::SetServer>(&sent[0]);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->url, "  wss://signal.example:8443  ");
}

}  // namespace
}  // namespace nelvora::ui
