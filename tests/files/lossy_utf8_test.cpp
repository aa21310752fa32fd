/*
 * Checks lossy_utf8 against a table of inputs and expected outputs. Well-formed text passes
 * through unchanged, and each maximal ill-formed part becomes one replacement sequence. Each
 * Utf8Case is one instantiation of the single parameterised test.
 */
#include "files/lossy_utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace nelvora {
namespace {

struct Utf8Case {
    std::string in;
    std::string out;
};

class LossyUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(LossyUtf8, ReplacesEachMaximalIllFormedPart) { EXPECT_EQ(lossy_utf8(GetParam().in), GetParam().out); }

// Every expected output is built from fffd, so the number of its copies in a case is the number of
// ill-formed parts the function must find: two for the overlong pair and four for the last case.
const std::string fffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(Cases, LossyUtf8,
                         ::testing::Values(Utf8Case{"plain", "plain"}, Utf8Case{"caf\xC3\xA9", "caf\xC3\xA9"},
                                           Utf8Case{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                                           Utf8Case{"a\xFF" "b", "a" + fffd + "b"},
                                           Utf8Case{"\xC3", fffd},                   // cut short at the end
                                           Utf8Case{"\xE2\x82z", fffd + "z"},        // one replacement for the prefix
                                           Utf8Case{"\xC0\xAF", fffd + fffd},        // overlong
                                           Utf8Case{"\xED\xA0\x80", fffd + fffd + fffd},  // surrogate
                                           Utf8Case{"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}));

}  // namespace
}  // namespace nelvora
