#include "platform/held_input.h"

#include <gtest/gtest.h>

using namespace nelvora::platform;
using Released = HeldInput::Released;

TEST(HeldInput, ReleasesOnlyWhatTheEndedSessionStillHolds) {
    HeldInput held;
    held.press_key("a", 50);
    held.press_key("a", 38);
    held.press_key("a", 38);  // a repeat
    held.press_key("a", 40);
    held.release_key("a", 40);
    held.press_button("a", 3);
    held.press_button("a", 1);
    held.release_key("b", 38);  // another session's release does not count for "a"

    EXPECT_EQ(held.release_session("a"), (Released{{38, 50}, {1, 3}}));
    EXPECT_EQ(held.release_session("a"), Released{});  // forgotten
    EXPECT_EQ(held.release_session("never"), Released{});
}

TEST(HeldInput, KeepsWhatAnotherSessionAlsoHolds) {
    HeldInput held;
    held.press_key("a", 50);
    held.press_key("b", 50);
    held.press_button("a", 1);
    held.press_button("b", 1);
    held.press_button("b", 2);
    EXPECT_EQ(held.release_session("a"), Released{});
    EXPECT_EQ(held.release_session("b"), (Released{{50}, {1, 2}}));
}
