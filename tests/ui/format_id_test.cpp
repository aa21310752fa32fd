/*
 * Checks that format_id keeps only ASCII digits and groups them in threes from the left.
 */
#include <gtest/gtest.h>

#include "ui/app.h"

namespace nelvora::ui {
namespace {

TEST(FormatId, GroupsDigitsInThreesFromTheLeft) {
    struct Case {
        const char* input;
        const char* shown;
    };
    // For example, "123-456 7" loses its dash and space, leaving 1234567, which is shown as 123
    // 456 7 with a short last group.
    const Case cases[] = {
        {"1234567", "123 456 7"},
        {"123456789", "123 456 789"},
        {"12a3", "123"},
        {"123-456 7", "123 456 7"},
        {"12", "12"},
        {"1234", "123 4"},
        {"", ""},
        {"no digits", ""},
        {"١٢٣", ""},  // non-ASCII digits are not device-ID digits
    };
    for (const Case& c : cases) EXPECT_EQ(format_id(c.input), c.shown) << c.input;
}

}  // namespace
}  // namespace nelvora::ui
