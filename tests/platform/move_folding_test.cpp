/*
 * Checks add_folding_moves, which appends queued input items to a batch. A pointer move that
 * directly follows another move replaces it, so each unbroken run of moves keeps only its newest
 * move. Buttons, keys, wheel, text and ReleaseAll each end a run, so the move before them stays
 * and all items keep their order.
 */
#include "platform/move_folding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nelvora::platform;
using Msg = nelvora::protocol::PeerMsg;

namespace {

struct Folding {
    const char* name;
    std::vector<InputItem> queued;
    std::vector<InputItem> kept;
};

// A move for the given session to horizontal position x; the second coordinate is always 0.
InputItem mm(double x, const char* session = "s") { return InputFrom{session, Msg::Mm{x, 0}}; }
InputItem from(Msg msg) { return InputFrom{"s", std::move(msg)}; }

class MoveFolding : public ::testing::TestWithParam<Folding> {};

}  // namespace

TEST_P(MoveFolding, KeepsTheNewestMoveOfEachRunAndEverythingElseInOrder) {
    std::vector<InputItem> batch;
    for (const auto& item : GetParam().queued) add_folding_moves(batch, item);
    EXPECT_EQ(batch, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveFolding,
    ::testing::Values(
        Folding{"runOfMoves", {mm(0.1), mm(0.2), mm(0.3)}, {mm(0.3)}},
        Folding{"movesOfTwoSessions", {mm(0.1, "a"), mm(0.2, "b")}, {mm(0.2, "b")}},
        Folding{"buttonEndsARun",
                {mm(0.1), mm(0.2), from(Msg::Md{0, 0.2, 0}), mm(0.3), mm(0.4), from(Msg::Mu{0, 0.4, 0})},
                {mm(0.2), from(Msg::Md{0, 0.2, 0}), mm(0.4), from(Msg::Mu{0, 0.4, 0})}},
        Folding{"keyWheelAndTextEndARun",
                {mm(0.1), from(Msg::Kd{"KeyA", false}), mm(0.2), from(Msg::Wh{0, 120}), mm(0.3), mm(0.4),
                 from(Msg::Text{"x"}), mm(0.5)},
                {mm(0.1), from(Msg::Kd{"KeyA", false}), mm(0.2), from(Msg::Wh{0, 120}), mm(0.4),
                 from(Msg::Text{"x"}), mm(0.5)}},
        Folding{"releaseEndsARun", {mm(0.1), ReleaseAll{"s"}, mm(0.2), mm(0.3)}, {mm(0.1), ReleaseAll{"s"}, mm(0.3)}},
        Folding{"nothingToFold",
                {from(Msg::Kd{"KeyA", false}), from(Msg::Ku{"KeyA"}), from(Msg::Kd{"KeyA", false})},
                {from(Msg::Kd{"KeyA", false}), from(Msg::Ku{"KeyA"}), from(Msg::Kd{"KeyA", false})}}),
    [](const auto& info) { return std::string(info.param.name); });
