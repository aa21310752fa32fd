/*
 * Checks how version texts become lists of 32-bit numbers and how a feed's version is judged newer
 * than the running one by comparing those lists number by number.
 */
#include <gtest/gtest.h>

#include "update/version_order.h"

using namespace nelvora;

namespace {

struct ParseCase {
    const char* text;
    std::vector<std::uint32_t> parts;
};

// Each dot-separated part yields its leading digits, or 0 when it has none or overflows 32 bits;
// leading zeros vanish and an empty text gives a single 0.
TEST(ParseVersion, ReadsTheLeadingDigitsOfEachPart) {
    const ParseCase cases[] = {
        {"0.1.2", {0, 1, 2}},
        {"1.2.3-beta", {1, 2, 3}},
        {"2rc1", {2}},
        {"", {0}},
        {"0.1.x", {0, 1, 0}},
        {"1..2", {1, 0, 2}},
        {"1.", {1, 0}},
        {"4294967295.4294967296", {4294967295u, 0}},  // the second overflows 32 bits
        {"007", {7}},
        {"v1", {0}},  // the v is the feed's, taken off before parsing
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.parts) << c.text;
}

struct NewerCase {
    const char* feed;
    bool newer;
};

TEST(FeedIsNewer, ComparesPartByPartAgainstThisVersion) {
    const NewerCase cases[] = {
        {"0.1.3", true},   {"v0.1.3", true},  {"vv0.1.3", true},  {"V1.0", false},  // only a lower-case v goes
        {"0.1.2", false},  {"v0.1.2", false}, {"0.1", false},     {"0.1.2.0", true},
        {"0.1.10", true},  {"0.1.9", true},   {"0.1.x", false},   {"0.2", true},
        {"v1.0", true},    {"1", true},       {"0.0.99", false}, {"garbage", false}, {"", false},
        {"0.1.2-rc1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(feed_is_newer(c.feed, "0.1.2"), c.newer) << c.feed;
    // Numbers, not texts: 10 is greater than 9.
    EXPECT_TRUE(feed_is_newer("0.1.10", "0.1.9"));
    EXPECT_FALSE(feed_is_newer("0.1.9", "0.1.10"));
}

}  // namespace
