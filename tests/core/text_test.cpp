/*
 * Tests three text helpers: trim_unicode removes Unicode white space only at the two ends,
 * printable turns each control character into one question mark, including controls that take two
 * UTF-8 bytes, while keeping other UTF-8 letters whole, and digits_only keeps ASCII digits in
 * their order.
 */
#include <gtest/gtest.h>

#include "core/text.h"

using nelvora::digits_only;
using nelvora::printable;
using nelvora::trim_unicode;

TEST(Text, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"  desk  ", "desk"},
        {"\t\r\nname\n", "name"},
        {"\xc2\xa0name\xe3\x80\x80", "name"},        // no-break space, ideographic space
        {"\xe2\x80\x83 a b \xe2\x80\xa8", "a b"},    // em space, line separator
        {"\xc2\x85x", "x"},                          // next line
        {"   ", ""},
        {"", ""},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // letters ending in a continuation byte stay
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.in), c.out) << c.in;
}

TEST(Text, PrintableReplacesControlCharacters) {
    EXPECT_EQ(printable("ok text"), "ok text");
    EXPECT_EQ(printable("a\x1b[2Jb"), "a?[2Jb");
    // Line feed, carriage return and DEL each count as controls and become one "?" apiece.
    EXPECT_EQ(printable("line\nbreak\r\x7f"), "line?break??");
    EXPECT_EQ(printable("csi\xc2\x9b" "x"), "csi?x");
    // A two-byte UTF-8 letter passes through unchanged.
    EXPECT_EQ(printable("caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST(Text, DigitsOnlyKeepsAsciiDigitsInOrder) {
    EXPECT_EQ(digits_only("123 456 789"), "123456789");
    EXPECT_EQ(digits_only("12-34_56"), "123456");
    EXPECT_EQ(digits_only("no digits"), "");
    EXPECT_EQ(digits_only("\xd9\xa3" "7"), "7");  // other scripts' digits are dropped
}
