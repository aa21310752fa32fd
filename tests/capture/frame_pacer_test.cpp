#include "capture/frame_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace nelvora {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

enum class Kind { Change, KeyFrame, Settled };
struct Happening {
    Ms at;
    Kind kind;
};

// The times frames leave when the happenings occur, sending each frame the moment it is due,
// over `span`. Starts still: no key frame unless a happening asks for one.
std::vector<Ms> frames_sent(std::uint32_t fps, std::vector<Happening> happenings, Ms span) {
    const PacerClock::time_point zero{};
    FramePacer pacer(fps);
    std::vector<Ms> sent;
    std::size_t next = 0;
    Ms now{0};
    while (now <= span) {
        while (next < happenings.size() && happenings[next].at <= now) {
            switch (happenings[next].kind) {
                case Kind::Change: pacer.changed(zero + now); break;
                case Kind::KeyFrame: pacer.key_frame(); break;
                case Kind::Settled: pacer.settled(); break;
            }
            ++next;
        }
        const auto due = pacer.next_frame();
        if (due && *due <= zero + now) {
            pacer.sent(zero + now);
            sent.push_back(now);
            continue;
        }
        // On to whichever comes first: the frame that is due or the next happening.
        Ms wake = span + 1ms;
        if (due) wake = std::min(wake, std::chrono::duration_cast<Ms>(*due - zero));
        if (next < happenings.size()) wake = std::min(wake, happenings[next].at);
        now = std::max(wake, now + 1ms);
    }
    return sent;
}

std::uint32_t repeats_at(std::uint32_t fps) { return FramePacer(fps).refine_frames(); }

std::vector<Ms> every(Ms first, Ms step, std::size_t count) {
    std::vector<Ms> times;
    for (std::size_t i = 0; i < count; ++i) times.push_back(first + step * static_cast<int>(i));
    return times;
}

TEST(FramePacer, NothingLeavesWhileNothingHappens) { EXPECT_TRUE(frames_sent(30, {}, 10s).empty()); }

TEST(FramePacer, AKeyFrameLeavesAtOnceThenASecondAtTheFullRateThenItsRepeats) {
    // Ten frames a second: 100 ms apart, a second's ten and the margin, the repeats straight
    // after (nothing changed to wait for), then nothing.
    const auto sent = frames_sent(10, {{500ms, Kind::KeyFrame}}, 10s);
    EXPECT_EQ(sent, every(500ms, 100ms, 10 + KEY_RUN_MARGIN + repeats_at(10)));
    EXPECT_GE(repeats_at(1), 1u);
}

TEST(FramePacer, AChangeLeavesAtOnceAndIsRefinedOnceQuiet) {
    const auto sent = frames_sent(10, {{2000ms, Kind::Change}}, 10s);
    std::vector<Ms> expected = {2000ms};
    const auto repeats = every(2000ms + REFINE_AFTER, 100ms, repeats_at(10));
    expected.insert(expected.end(), repeats.begin(), repeats.end());
    EXPECT_EQ(sent, expected);
}

TEST(FramePacer, ASettledPictureIsRepeatedNoMoreUntilTheNextChange) {
    // Settled after the second repeat; a change later is refined again.
    const Ms quiet = 1000ms + REFINE_AFTER;
    const auto sent = frames_sent(10, {{1000ms, Kind::Change}, {quiet + 150ms, Kind::Settled}, {5000ms, Kind::Change},
                                       {5000ms + REFINE_AFTER + 50ms, Kind::Settled}},
                                  10s);
    EXPECT_EQ(sent, (std::vector<Ms>{1000ms, quiet, quiet + 100ms, 5000ms, 5000ms + REFINE_AFTER}));
}

TEST(FramePacer, ChangesFasterThanTheRateLeaveAtTheRate) {
    std::vector<Happening> changes;
    for (Ms t = 1000ms; t < 2000ms; t += 7ms) changes.push_back({t, Kind::Change});
    const auto sent = frames_sent(10, changes, 1999ms);
    EXPECT_EQ(sent, every(1000ms, 100ms, 10)) << "one frame an interval while the screen keeps changing";
}

TEST(FramePacer, ChangesCloseTogetherPutTheRepeatsOff) {
    // Keys typed 200 ms apart: one frame each, no repeats until they stop.
    std::vector<Happening> keys;
    for (int i = 0; i < 5; ++i) keys.push_back({1000ms + i * 200ms, Kind::Change});
    const auto sent = frames_sent(30, keys, 10s);
    std::vector<Ms> expected = every(1000ms, 200ms, 5);
    const auto repeats = every(1800ms + REFINE_AFTER, Ms(33), repeats_at(30));
    for (std::size_t i = 0; i < repeats.size(); ++i) {
        // 30 a second is 33.33 ms: the whole milliseconds of the simulation round up.
        expected.push_back(i == 0 ? repeats[0] : expected.back() + Ms(34));
    }
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_NEAR(sent[i].count(), expected[i].count(), 1) << i;
}

TEST(FramePacer, AChangeDuringTheRepeatsLeavesAtOnce) {
    // The second change comes 5 ms after the first repeat.
    const Ms second = 1000ms + REFINE_AFTER + 5ms;
    const auto sent = frames_sent(10, {{1000ms, Kind::Change}, {second, Kind::Change}}, second + 50ms);
    EXPECT_EQ(sent, (std::vector<Ms>{1000ms, 1000ms + REFINE_AFTER, second}));
}

TEST(FramePacer, AKeyFrameRightAfterAFrameWaitsOneInterval) {
    const auto sent = frames_sent(10, {{1000ms, Kind::Change}, {1010ms, Kind::KeyFrame}}, 1150ms);
    EXPECT_EQ(sent, (std::vector<Ms>{1000ms, 1100ms}));
}

TEST(FramePacer, ZeroFramesASecondCountAsOne) {
    FramePacer pacer(0);
    EXPECT_EQ(pacer.interval(), std::chrono::duration_cast<PacerClock::duration>(1s));
}

}  // namespace
}  // namespace nelvora
