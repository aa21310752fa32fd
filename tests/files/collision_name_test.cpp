/*
 * Checks how a taken name is renamed: choose_free_name asks the given predicate about each
 * candidate in turn and returns the first one it reports as free, and collision_candidate builds
 * the numbered candidate. The cases fix where " (n)" goes: before the last dot-suffix
 * ("archive.tar (2).gz", "name (2)."), or at the end when the only dot leads the name (".env (2)")
 * or there is none.
 */
#include "files/collision_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace nelvora {
namespace {

struct CollisionCase {
    const char* name;
    std::set<std::string> taken;
    std::string chosen;
};

class CollisionNames : public ::testing::TestWithParam<CollisionCase> {};

TEST_P(CollisionNames, TakesTheFirstFreeCandidate) {
    const CollisionCase& c = GetParam();
    // The predicate is a plain set lookup, so "taken" means exactly the names listed in the case.
    std::string chosen = choose_free_name(c.name, [&](const std::string& n) { return c.taken.count(n) != 0; });
    EXPECT_EQ(chosen, c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollisionNames,
    ::testing::Values(CollisionCase{"a.txt", {}, "a.txt"}, CollisionCase{"a.txt", {"a.txt"}, "a (2).txt"},
                      CollisionCase{"a.txt", {"a.txt", "a (2).txt"}, "a (3).txt"},
                      CollisionCase{"photos", {"photos"}, "photos (2)"}, CollisionCase{".env", {".env"}, ".env (2)"},
                      CollisionCase{"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (2).gz"},
                      CollisionCase{"name.", {"name."}, "name (2)."},
                      CollisionCase{"a", {"a", "a (2)", "a (3)", "a (4)"}, "a (5)"},
                      // A candidate that equals another item's own name is still skipped.
                      CollisionCase{"b.txt", {"b.txt", "b (2).txt"}, "b (3).txt"}));

// The number is written out in full, so two digits fit in the same place as one.
TEST(CollisionCandidate, NumbersBeyondNine) { EXPECT_EQ(collision_candidate("x.y", 12), "x (12).y"); }

}  // namespace
}  // namespace nelvora
