/*
 * Tests wrap_at_blanks with a measure that weighs every UTF-8 character as one unit. Each case
 * gives a text, a line width in those units and the expected result.
 */
#include "ui/word_wrap.h"

#include <gtest/gtest.h>

namespace nelvora::ui {
namespace {

// One unit a character, whatever its UTF-8 length.
float characters(std::string_view text) {
    float n = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and add nothing, so "é", which is two
    // bytes, counts 1.
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1.0f : 0.0f;
    return n;
}

struct WrapCase {
    const char* name;
    const char* text;
    float width;
    const char* wrapped;
};

class WrapAtBlanks : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapAtBlanks, BreaksOnlyWhereItMust) {
    // The measure is passed in, so the width is in characters here rather than pixels.
    EXPECT_EQ(wrap_at_blanks(GetParam().text, GetParam().width, characters), GetParam().wrapped);
}

// HostNameStaysWhole at width 26: "cannot reach updates.example.net:" is 33 units, so the line
// breaks after "reach"; "updates.example.net: refused" is 28 units, so it breaks again. At width 2
// the five two-byte "é" wrap as 2, 2 and 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapAtBlanks,
    ::testing::Values(
        WrapCase{"Fits", "cannot reach", 12, "cannot reach"},
        WrapCase{"HostNameStaysWhole", "cannot reach updates.example.net: refused", 26,
                 "cannot reach\nupdates.example.net:\nrefused"},
        WrapCase{"FullStopIsNoBreak", "a.b.c.d e", 8, "a.b.c.d\ne"},
        WrapCase{"WordWiderThanALine", "go abcdefgh", 4, "go\nabcd\nefgh"},
        WrapCase{"MultibyteNotSplit", "\u00e9\u00e9\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9\n\u00e9\u00e9\n\u00e9"},
        WrapCase{"LineFeedsStay", "one two\nthree", 20, "one two\nthree"},
        WrapCase{"EachParagraphWrapped", "aa bb\ncc dd", 3, "aa\nbb\ncc\ndd"},
        WrapCase{"Empty", "", 10, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvora::ui
