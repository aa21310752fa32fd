/*
 * Tests the pure helpers behind the tool bar. special_keys picks Android navigation actions or
 * desktop key combos from the platform string. fullscreen_label names the state a press would
 * switch to. transfer_view_of turns an optional TransferStatus into a hint, a note or a progress
 * bar. fit_toolbar decides the name width, how many buttons are shown and the transfer width. The
 * row test also adds up the width the fit uses and checks that it never passes the available
 * width, or the least possible row when the space is smaller still.
 */
#include "ui/tool_bar_items.h"

#include <gtest/gtest.h>

namespace nelvora::ui {
namespace {

using protocol::PeerMsg;
using Combo = std::vector<std::string>;

TEST(SpecialKeys, AndroidGetsNavigationActions) {
    const auto keys = special_keys("android");
    ASSERT_EQ(keys.size(), 3u);
    const char* labels[] = {"Back", "Home", "Apps"};
    const char* actions[] = {"back", "home", "recents"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_STREQ(keys[i].label, labels[i]);
        // press holds either an Act message or a key combo, so the expected value is built as the
        // same variant type and compared whole.
        EXPECT_EQ(keys[i].press, decltype(keys[i].press)(PeerMsg::Act{actions[i]}));
    }
}

class DesktopPlatform : public ::testing::TestWithParam<const char*> {};

// Only the exact text selects Android; anything else is a desktop.
TEST_P(DesktopPlatform, GetsCtrlAltDelAndSuper) {
    const auto keys = special_keys(GetParam());
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_STREQ(keys[0].label, "Ctrl+Alt+Del");
    EXPECT_EQ(keys[0].hover, nullptr);
    EXPECT_EQ(keys[0].press, decltype(keys[0].press)(Combo{"ControlLeft", "AltLeft", "Delete"}));
    EXPECT_STREQ(keys[1].label, "Super");
    EXPECT_STREQ(keys[1].hover, "Press the Windows / Super key on the remote");
    EXPECT_EQ(keys[1].press, decltype(keys[1].press)(Combo{"MetaLeft"}));
}

// Only the exact lowercase "android" selects Android. A capital letter, a trailing space or an
// empty string gives a desktop.
INSTANTIATE_TEST_SUITE_P(Cases, DesktopPlatform, ::testing::Values("Android", "ANDROID", "android ", "windows", ""));

TEST(FullscreenLabel, NamesTheOtherState) {
    EXPECT_STREQ(fullscreen_label(false), "Full screen");
    EXPECT_STREQ(fullscreen_label(true), "Exit full screen");
}

struct TransferCase {
    const char* name;
    std::optional<TransferStatus> status;
    TransferView expected;
};

// Two transfer views are equal when they hold the same alternative with equal fields. Hint has no
// fields, so a matching index is enough.
bool same(const TransferView& a, const TransferView& b) {
    if (a.index() != b.index()) return false;
    if (const auto* p = std::get_if<transfer_view::Progress>(&a)) {
        const auto& q = std::get<transfer_view::Progress>(b);
        return p->fill == q.fill && p->text == q.text;
    }
    if (const auto* n = std::get_if<transfer_view::Note>(&a)) {
        const auto& m = std::get<transfer_view::Note>(b);
        return n->text == m.text && n->failed == m.failed;
    }
    return true;
}

class TransferArea : public ::testing::TestWithParam<TransferCase> {};

TEST_P(TransferArea, ShowsHintBarOrNote) { EXPECT_TRUE(same(transfer_view_of(GetParam().status), GetParam().expected)); }

// The two flags are left off. The done and failed cases below show that they mark a finished
// transfer and a failed one.
TransferStatus running(std::uint64_t sent, std::uint64_t total) { return {"Sending", sent, total, false, false}; }

// A status with only text is shown as a note. A zero total gives 0% rather than a division by
// zero. 426 of 1000 rounds to 43%. Sending 3 of 2 clamps the fill to 1 but shows 150%.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransferArea,
    ::testing::Values(
        TransferCase{"none_yet", std::nullopt, transfer_view::Hint{}},
        TransferCase{"claimed_while_the_folders_are_walked", TransferStatus{"Sending\u2026"},
                     transfer_view::Note{"Sending\u2026", false}},
        TransferCase{"zero_total_is_empty", running(0, 0), transfer_view::Progress{0.0f, "0%"}},
        TransferCase{"rounds_to_whole_percent", running(426, 1000), transfer_view::Progress{0.426f, "43%"}},
        TransferCase{"complete_bar", running(5, 5), transfer_view::Progress{1.0f, "100%"}},
        TransferCase{"overshoot_clamps_fill_not_text", running(3, 2), transfer_view::Progress{1.0f, "150%"}},
        TransferCase{"done_note", TransferStatus{"Sent 3 items", 10, 10, true, false},
                     transfer_view::Note{"Sent 3 items", false}},
        TransferCase{"failed_note", TransferStatus{"Transfer failed", 2, 10, true, true},
                     transfer_view::Note{"Transfer failed", true}}),
    [](const auto& info) { return std::string(info.param.name); });

// A row of round numbers: spacing 10, dot 10, separator 0, buttons 100 and 50, more 30,
// Disconnect 100. Without name and transfer area it takes 10+10+10+0+10+100+10+50+10+100 = 310.
ToolbarWidths row(float available, float name, float transfer, float transfer_min) {
    ToolbarWidths w;
    w.available = available;
    w.spacing = 10;
    w.dot = 10;
    w.name = name;
    // The name shrinks to this width before any button goes. NameAtItsLeastKeepsButtons uses
    // exactly 310 + 40 = 350.
    w.name_min = 40;
    w.separator = 0;
    w.buttons = {100, 50};
    w.more = 30;
    w.transfer = transfer;
    w.transfer_min = transfer_min;
    w.disconnect = 100;
    return w;
}

struct FitCase {
    const char* name;
    ToolbarWidths widths;
    ToolbarFit fit;
};

class ToolbarRow : public ::testing::TestWithParam<FitCase> {};

TEST_P(ToolbarRow, GivesWayInOrderAndNeverOverflows) {
    const ToolbarWidths& w = GetParam().widths;
    const ToolbarFit fit = fit_toolbar(w);
    EXPECT_EQ(fit.name, GetParam().fit.name);
    EXPECT_EQ(fit.buttons_shown, GetParam().fit.buttons_shown);
    EXPECT_EQ(fit.transfer, GetParam().fit.transfer);

    // This recomputes the row from the fit: each shown item after the dot adds one spacing before
    // it. "more" appears only when a button is hidden, and the transfer area only when it has a
    // width.
    float used = w.dot + w.spacing + fit.name + w.spacing + w.separator;
    for (std::size_t i = 0; i < fit.buttons_shown; ++i) used += w.spacing + w.buttons[i];
    if (fit.buttons_shown < w.buttons.size()) used += w.spacing + w.more;
    if (fit.transfer > 0) used += w.spacing + fit.transfer;
    used += w.spacing + w.disconnect;
    // The least row: dot, the blanks around an empty name, "more" and Disconnect.
    const float least = w.dot + 2 * w.spacing + w.separator + w.spacing + w.more + w.spacing + w.disconnect;
    EXPECT_LE(used, std::max(w.available, least)) << "the row overlaps Disconnect";
}

// The cases show the order of giving way. First the transfer narrows and then goes, then the name
// shrinks to 40, then buttons hide from the last, and finally the name shrinks below 40. For
// example, ProgressNarrows has 600 - 520 = 80, which is at least its 56 minimum, while at 570 only
// 50 would be left, so it goes. With no transfer at 450, the name gets 450 - 310 = 140.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolbarRow,
    ::testing::Values(
        FitCase{"EverythingFits", row(1000, 200, 300, 300), {200, 2, 300}},
        FitCase{"NoTransferToShow", row(600, 200, 0, 0), {200, 2, 0}},
        // 310 + 200 + 10 leaves 279 for a hint that needs 300: it is left out, not cut.
        FitCase{"HintGoesWhole", row(799, 200, 300, 300), {200, 2, 0}},
        FitCase{"HintJustFits", row(820, 200, 300, 300), {200, 2, 300}},
        FitCase{"ProgressNarrows", row(600, 200, 140, 56), {200, 2, 80}},
        FitCase{"ProgressTooNarrowGoes", row(570, 200, 140, 56), {200, 2, 0}},
        FitCase{"NameClippedAfterTheTransfer", row(450, 200, 300, 300), {140, 2, 0}},
        FitCase{"NameAtItsLeastKeepsButtons", row(350, 200, 0, 0), {40, 2, 0}},
        // Below that Full screen (the last button) goes behind "more": 310 - 50 + 30 = 290.
        FitCase{"LastButtonGoesBehindMore", row(349, 200, 0, 0), {59, 1, 0}},
        FitCase{"BothButtonsBehindMore", row(260, 200, 0, 0), {80, 0, 0}},
        FitCase{"NameGoesLast", row(200, 200, 0, 0), {20, 0, 0}},
        FitCase{"ShortNameNeverClipped", row(330, 20, 0, 0), {20, 2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvora::ui
