/*
 * Runs sdp_fingerprint over a table of SDP texts as parameterized cases named after each entry.
 * The expectations describe a line-by-line reader that takes the first line starting, after
 * blanks, with a lower-case a=fingerprint: attribute whose hash name is sha-256 in any letter
 * case, followed by an ASCII space and a non-empty value. Blanks, ASCII or Unicode, are trimmed
 * around the line and the value, only ASCII letters of the value are upper-cased, and anything
 * else gives nullopt.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "crypto/fingerprint.h"

using nelvora::sdp_fingerprint;

namespace {

struct Case {
    const char* name;
    std::string sdp;
    std::optional<std::string> expected;
};

// Every case that expects FP has a value that upper-cases to exactly this string.
const std::string FP = "AB:CD:EF:01";

// gtest finds PrintTo by argument lookup and prints a failing parameter by its name instead of as
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SdpFingerprint : public ::testing::TestWithParam<Case> {};

TEST_P(SdpFingerprint, Reads) {
    const Case& c = GetParam();
    EXPECT_EQ(sdp_fingerprint(c.sdp), c.expected);
}

// The value is returned as written apart from letter case, with no check of its form, and a tab or
// other blank in place of the space after the hash name rejects the line.
const Case cases[] = {
    {"plain", "v=0\r\na=fingerprint:sha-256 AB:CD:EF:01\r\n", FP},
    {"capital_hash_lower_value", "a=fingerprint:SHA-256 ab:cd:ef:01\n", FP},
    {"mixed_case_hash", "a=fingerprint:Sha-256 ab:cd:ef:01", FP},
    {"blanks_before_attribute", "v=0\n  \t a=fingerprint:sha-256 ab:cd:ef:01\n", FP},
    {"carriage_return_at_end", "a=fingerprint:sha-256 ab:cd:ef:01\r", FP},
    {"last_line_without_line_feed", "v=0\r\ns=-\r\na=fingerprint:sha-256 ab:cd:ef:01", FP},
    {"extra_blanks_around_value", "a=fingerprint:sha-256 \t ab:cd:ef:01 \t\r\n", FP},
    {"unicode_blanks_around_line",
     "\xC2\xA0\xE3\x80\x80" "a=fingerprint:sha-256 ab:cd:ef:01\xE2\x80\xA8\xC2\x85\xE2\x80\x8A\r\n", FP},
    {"unicode_blanks_around_value",
     "a=fingerprint:sha-256 \xE1\x9A\x80" "ab:cd:ef:01\xE2\x80\xAF\xE2\x81\x9F\xE2\x80\x80", FP},
    {"only_ascii_letters_upper_cased", "a=fingerprint:sha-256 ab:\xC3\xA9-z_9", "AB:\xC3\xA9-Z_9"},
    {"other_hashes_skipped",
     "a=fingerprint:sha-1 11:22\r\na=fingerprint:sha-512 33:44\r\na=fingerprint:sha-256 ab:cd:ef:01\r\n",
     FP},
    {"first_sha256_wins", "a=fingerprint:sha-256 ab:cd:ef:01\na=fingerprint:sha-256 99:99\n", FP},
    {"value_not_checked", "a=fingerprint:sha-256 not a fingerprint", "NOT A FINGERPRINT"},
    {"attribute_in_capitals", "A=FINGERPRINT:sha-256 ab:cd:ef:01\n", std::nullopt},
    {"blank_after_colon", "a=fingerprint: sha-256 ab:cd:ef:01\n", std::nullopt},
    {"ends_after_hash_name", "a=fingerprint:sha-256\r\n", std::nullopt},
    {"ends_after_hash_name_and_blank", "a=fingerprint:sha-256 \r\n", std::nullopt},
    {"tab_after_hash_name", "a=fingerprint:sha-256\tab:cd:ef:01\n", std::nullopt},
    {"no_break_space_after_hash_name", "a=fingerprint:sha-256\xC2\xA0" "ab:cd\n", std::nullopt},
    {"longer_hash_name", "a=fingerprint:sha-2566 ab:cd\n", std::nullopt},
    {"similar_hash_name", "a=fingerprint:sha_256 ab:cd\n", std::nullopt},
    {"attribute_inside_line", "x a=fingerprint:sha-256 ab:cd\n", std::nullopt},
    {"no_fingerprint", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\n", std::nullopt},
    {"empty", "", std::nullopt},
    {"only_line_feeds", "\n\n\r\n", std::nullopt},
    // A line feed inside ends the line: the value cannot run on to the next one.
    {"value_on_next_line", "a=fingerprint:sha-256\nab:cd\n", std::nullopt},
};

// The name generator uses each case's name, which gtest requires to be unique and made of letters,
// digits and underscores, hence the underscored names.
INSTANTIATE_TEST_SUITE_P(Lines, SdpFingerprint, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
