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

TransferStatus running(std::uint64_t sent, std::uint64_t total) { return {"Sending", sent, total, false, false}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, TransferArea,
    ::testing::Values(
        TransferCase{"none_yet", std::nullopt, transfer_view::Hint{}},
        TransferCase{"zero_total_is_empty", running(0, 0), transfer_view::Progress{0.0f, "0%"}},
        TransferCase{"rounds_to_whole_percent", running(426, 1000), transfer_view::Progress{0.426f, "43%"}},
        TransferCase{"complete_bar", running(5, 5), transfer_view::Progress{1.0f, "100%"}},
        TransferCase{"overshoot_clamps_fill_not_text", running(3, 2), transfer_view::Progress{1.0f, "150%"}},
        TransferCase{"done_note", TransferStatus{"Sent 3 items", 10, 10, true, false},
                     transfer_view::Note{"Sent 3 items", false}},
        TransferCase{"failed_note", TransferStatus{"Transfer failed", 2, 10, true, true},
                     transfer_view::Note{"Transfer failed", true}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvora::ui
