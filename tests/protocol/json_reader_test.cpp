// The strict reading rules at the level of one JSON value.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "protocol/json.h"

namespace nelvora::json {
namespace {

// text is a std::string rather than a const char* so that a case with an embedded NUL keeps it.
// valid says whether parse must succeed.
struct ParseCase {
    const char* name;
    std::string text;
    bool valid;
};

// Builds levels nested arrays for probing the depth limit; nested(3) gives "[[[]]]".
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }
// Each outer object holds the next under key "a". For levels 3 the loop adds two openers, then
// "{}" and two closers, giving {"a":{"a":{}}}. For levels 1 the loop does nothing and the result
// is {}.
std::string nested_objects(int levels) {
    std::string s;
    for (int i = 1; i < levels; ++i) s += "{\"a\":";
    s += "{}";
    s += std::string(levels - 1, '}');
    return s;
}

class ParseTable : public testing::TestWithParam<ParseCase> {};

// Only the outcome is compared. The streamed text shows the error, or "read" when parse wrongly
// succeeded, so a failing row shows why.
TEST_P(ParseTable, AcceptsOrRejects) {
    const ParseCase& c = GetParam();
    auto r = parse(c.text);
    EXPECT_EQ(r.ok(), c.valid) << c.name << ": " << (r.ok() ? "read" : r.error().message());
}

// Only space, tab, CR and LF count as whitespace, and nothing may follow the value. Nesting 127
// arrays or objects deep is accepted and 128 is refused. Surrogate escapes must pair high then
// low. Raw bytes below 0x20 are refused inside strings, while DEL passes. UTF-8 must be
// well-formed and shortest-form. Numbers follow the JSON grammar, with no NaN, Infinity, plus sign
// or leading zero. Duplicate keys are not an error at this level.
INSTANTIATE_TEST_SUITE_P(
    Rules, ParseTable,
    testing::Values(
        ParseCase{"object", R"({"a":1})", true},
        ParseCase{"scalar_top", "5", true},
        ParseCase{"string_top", R"("x")", true},
        ParseCase{"leading_ws", " \t\r\n{}", true},
        ParseCase{"trailing_ws", "{}\r\n\n \t", true},
        ParseCase{"bom", "\xEF\xBB\xBF{}", false},
        ParseCase{"vertical_tab", "\v{}", false},
        ParseCase{"form_feed_ws", "{}\f", false},
        ParseCase{"nbsp_ws", "{}\xC2\xA0", false},
        ParseCase{"trailing_object", "{}{}", false},
        ParseCase{"trailing_garbage", "{} x", false},
        ParseCase{"trailing_nul", std::string("{}\0", 3), false},
        ParseCase{"empty", "", false},
        ParseCase{"only_ws", "  ", false},
        ParseCase{"depth_127", nested(127), true},
        ParseCase{"depth_128", nested(128), false},
        ParseCase{"objects_127", nested_objects(127), true},
        ParseCase{"objects_128", nested_objects(128), false},
        ParseCase{"lone_high_surrogate", R"("\ud800")", false},
        ParseCase{"lone_low_surrogate", R"("\udc00")", false},
        ParseCase{"high_then_char", R"("\ud800x")", false},
        ParseCase{"high_then_high", R"("\ud800\ud800")", false},
        ParseCase{"surrogate_pair", R"("\ud83d\ude00")", true},
        ParseCase{"raw_control", "\"a\x01" "b\"", false},
        ParseCase{"raw_tab", "\"a\tb\"", false},
        ParseCase{"raw_newline", "\"a\nb\"", false},
        ParseCase{"raw_del", "\"a\x7f\"", true},
        ParseCase{"escaped_controls", R"("\b\f\n\r\t\/\\\"\u0001")", true},
        ParseCase{"bad_escape", R"("\x")", false},
        ParseCase{"short_unicode_escape", R"("\u12")", false},
        ParseCase{"utf8_2", "\"\xC3\xA9\"", true},
        ParseCase{"utf8_4", "\"\xF0\x9F\x98\x80\"", true},
        ParseCase{"utf8_overlong", "\"\xC0\xAF\"", false},
        ParseCase{"utf8_overlong3", "\"\xE0\x80\xAF\"", false},
        ParseCase{"utf8_surrogate", "\"\xED\xA0\x80\"", false},
        ParseCase{"utf8_too_big", "\"\xF4\x90\x80\x80\"", false},
        ParseCase{"utf8_truncated", "\"\xC3\"", false},
        ParseCase{"utf8_stray_continuation", "\"\x80\"", false},
        ParseCase{"unterminated_string", "\"abc", false},
        ParseCase{"leading_zero", "01", false},
        ParseCase{"minus_zero", "-0", true},
        ParseCase{"plus_sign", "+1", false},
        ParseCase{"bare_point", "1.", false},
        ParseCase{"point_first", ".5", false},
        ParseCase{"exponent_no_digits", "1e", false},
        ParseCase{"exponent_sign_no_digits", "1e+", false},
        ParseCase{"exponent_ok", "-1.5E+10", true},
        ParseCase{"nan", "NaN", false},
        ParseCase{"infinity", "Infinity", false},
        ParseCase{"trailing_comma_array", "[1,]", false},
        ParseCase{"trailing_comma_object", R"({"a":1,})", false},
        ParseCase{"single_quotes", "{'a':1}", false},
        ParseCase{"unquoted_key", "{a:1}", false},
        ParseCase{"missing_colon", R"({"a" 1})", false},
        ParseCase{"comment", "{}//", false},
        ParseCase{"truncated_true", "tru", false},
        ParseCase{"capital_true", "True", false},
        ParseCase{"duplicate_keys_kept", R"({"a":1,"a":2})", true}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Offsets are byte positions in the input. The object begins at 1, after the leading space, and
// end 34 is one past the closing brace. key_offset 2 is the key's opening quote, and offset 6 is
// the digit 1. Members stay in source order, and both "b" entries are kept.
TEST(Parse, KeepsMembersInOrderWithDuplicatesAndOffsets) {
    auto r = parse(R"( {"b":1, "a":[true,null], "b":"x"})");
    ASSERT_TRUE(r.ok());
    const Value& v = *r;
    EXPECT_EQ(v.kind, Value::Kind::Object);
    EXPECT_EQ(v.offset, 1u);
    EXPECT_EQ(v.end, 34u);
    ASSERT_EQ(v.members.size(), 3u);
    EXPECT_EQ(v.members[0].key, "b");
    EXPECT_EQ(v.members[0].key_offset, 2u);
    EXPECT_EQ(v.members[0].value.text, "1");
    EXPECT_EQ(v.members[0].value.offset, 6u);
    EXPECT_EQ(v.members[1].key, "a");
    ASSERT_EQ(v.members[1].value.items.size(), 2u);
    EXPECT_EQ(v.members[1].value.items[0].kind, Value::Kind::Bool);
    EXPECT_TRUE(v.members[1].value.items[0].boolean);
    EXPECT_EQ(v.members[1].value.items[1].kind, Value::Kind::Null);
    EXPECT_EQ(v.members[2].value.kind, Value::Kind::String);
    EXPECT_EQ(v.members[2].value.text, "x");
}

// A number keeps its literal text unchanged, including trailing zero, sign and exponent zeros.
// Integer or double conversion happens later and can judge the exact spelling.
TEST(Parse, NumberKeepsLiteral) {
    auto r = parse("-12.50e+003");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->kind, Value::Kind::Number);
    EXPECT_EQ(r->text, "-12.50e+003");
}

TEST(Parse, DecodesEscapes) {
    auto r = parse(R"("a\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00")");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->text, "a\"\\/\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Parse, NulEscapeDecodes) {
    auto r = parse(R"("a\u0000b")");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->text, std::string("a\0b", 3));
}

TEST(Parse, ErrorsNameLineAndColumn) {
    auto r = parse("{\n  \"a\": 1,\n  \"b\": x\n}");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "expected value at line 3 column 8");
    auto t = parse("{}\n{}");
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().message(), "trailing characters at line 2 column 1");
    auto d = parse(nested(128));
    ASSERT_FALSE(d.ok());
    EXPECT_NE(d.error().message().find("recursion limit"), std::string::npos);
    auto c = parse("\"a\x01\"");
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().message(), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3");
}

TEST(Parse, PositionOf) {
    EXPECT_EQ(position_of("ab\ncd", 0).line, 1u);
    EXPECT_EQ(position_of("ab\ncd", 0).column, 1u);
    EXPECT_EQ(position_of("ab\ncd", 4).line, 2u);
    EXPECT_EQ(position_of("ab\ncd", 4).column, 2u);
}

// ---- field conversions ----

Value number(const char* lit) {
    // Parses any JSON literal, not just numbers, so the conversions can also be fed strings, null
    // and booleans.
    auto r = parse(lit);
    EXPECT_TRUE(r.ok()) << lit;
    return *r;
}

// max is the largest value the target type may hold; value is only compared when valid is true.
struct UintCase {
    const char* text;
    std::uint64_t max;
    bool valid;
    std::uint64_t value;
};

class UintTable : public testing::TestWithParam<UintCase> {};

// The ASSERT on validity keeps the dereference below from running on a failed result.
TEST_P(UintTable, Converts) {
    const UintCase& c = GetParam();
    auto r = to_uint(number(c.text), c.max);
    ASSERT_EQ(r.ok(), c.valid) << c.text << " max " << c.max;
    if (c.valid) {
        EXPECT_EQ(*r, c.value);
    }
}

// The maxima of 8-, 32- and 64-bit unsigned types, passed to to_uint as the bound.
constexpr std::uint64_t u8 = 255, u32 = 4294967295u, u64 = 18446744073709551615u;

// to_uint accepts only a plain non-negative integer literal no larger than max. Any fraction or
// exponent is refused, even 3.0 or 1e3, and so is -0. One past max fails at every width, and
// 99999999999999999999999 shows that overflow past 64 bits is caught rather than wrapped.
INSTANTIATE_TEST_SUITE_P(
    IntegerTyping, UintTable,
    testing::Values(UintCase{"0", u8, true, 0}, UintCase{"255", u8, true, 255}, UintCase{"256", u8, false, 0},
                    UintCase{"0.0", u32, false, 0}, UintCase{"3.0", u32, false, 0}, UintCase{"-0", u32, false, 0},
                    UintCase{"-1", u32, false, 0}, UintCase{"1e3", u32, false, 0}, UintCase{"1E3", u32, false, 0},
                    UintCase{"\"1\"", u32, false, 0}, UintCase{"null", u32, false, 0},
                    UintCase{"true", u32, false, 0}, UintCase{"4294967295", u32, true, 4294967295u},
                    UintCase{"4294967296", u32, false, 0},
                    UintCase{"18446744073709551615", u64, true, 18446744073709551615u},
                    UintCase{"18446744073709551616", u64, false, 0},
                    UintCase{"99999999999999999999999", u64, false, 0}));

// An integer that is out of range is an invalid value, while a float literal or a string is an
// invalid type. The bounds 255 and 4294967295 are named u8 and u32 in the text.
TEST(Convert, UintErrorTexts) {
    EXPECT_EQ(to_uint(number("256"), 255).error().message(), "invalid value: integer `256`, expected u8");
    EXPECT_EQ(to_uint(number("-1"), 255).error().message(), "invalid value: integer `-1`, expected u8");
    EXPECT_EQ(to_uint(number("1.0"), 4294967295u).error().message(),
              "invalid type: floating point `1.0`, expected u32");
    EXPECT_EQ(to_uint(number("\"1\""), 4294967295u).error().message(), "invalid type: string \"1\", expected u32");
}

// to_double keeps the sign of -0 and keeps the smallest subnormal, 5e-324, exactly. Underflow such
// as 1e-400, or a fraction with 400 leading zeros, becomes 0. Results too large for a double are
// refused, whether written as 401 digits or as 1e400, and null and strings are refused too.
TEST(Convert, Double) {
    EXPECT_EQ(*to_double(number("1")), 1.0);
    EXPECT_EQ(*to_double(number("-0")), 0.0);
    EXPECT_TRUE(std::signbit(*to_double(number("-0"))));
    EXPECT_EQ(*to_double(number("0.5")), 0.5);
    EXPECT_EQ(*to_double(number("-2.5e-3")), -0.0025);
    EXPECT_EQ(*to_double(number("5e-324")), 5e-324);
    EXPECT_EQ(*to_double(number("1e-400")), 0.0);
    EXPECT_EQ(*to_double(number(("0." + std::string(400, '0') + "1").c_str())), 0.0);
    EXPECT_FALSE(to_double(number(("1" + std::string(400, '0')).c_str())).ok());
    EXPECT_FALSE(to_double(number("1e400")).ok());
    EXPECT_FALSE(to_double(number("null")).ok());
    EXPECT_FALSE(to_double(number("\"1\"")).ok());
}

// Each conversion accepts only its own JSON kind: the integer 1 is neither a string nor a boolean,
// and a quoted "true" is not a boolean.
TEST(Convert, StringAndBool) {
    EXPECT_EQ(*to_string(number("\"x\"")), "x");
    EXPECT_FALSE(to_string(number("null")).ok());
    EXPECT_FALSE(to_string(number("1")).ok());
    EXPECT_EQ(to_string(number("1")).error().message(), "invalid type: integer `1`, expected a string");
    EXPECT_TRUE(*to_bool(number("true")));
    EXPECT_FALSE(*to_bool(number("false")));
    EXPECT_FALSE(to_bool(number("null")).ok());
    EXPECT_FALSE(to_bool(number("1")).ok());
    EXPECT_FALSE(to_bool(number("\"true\"")).ok());
}

}  // namespace
}  // namespace nelvora::json
