// Update feed records.

#include <gtest/gtest.h>

#include "protocol/feed.h"

namespace nelvora::protocol {
namespace {

TEST(Feed, VersionOnlyIsComplete) {
    // A feed with only a version is complete; server and both assets default to none.
    auto f = read_feed(R"({"version":"0.2.0"})");
    ASSERT_TRUE(f.ok()) << f.error().message();
    EXPECT_EQ(*f, (Feed{"0.2.0", std::nullopt, std::nullopt, std::nullopt}));
}

TEST(Feed, Full) {
    // Key order does not matter. Unknown keys such as notes, even nested ones, are skipped, as are
    // extra asset fields such as size. Values like sha256 keep their case.
    auto f = read_feed(R"({
  "windows": {"url": "https://x/w.exe", "sha256": "AB12", "size": 5},
  "version": "v1.0.0",
  "server": "wss://sig.example",
  "linux": {"sha256": "cd", "url": "https://x/l"},
  "notes": {"nested": [1, {"deep": null}]}
}
)");
    ASSERT_TRUE(f.ok()) << f.error().message();
    EXPECT_EQ(f->version, "v1.0.0");
    EXPECT_EQ(f->server, "wss://sig.example");
    EXPECT_EQ(f->windows, (Asset{"https://x/w.exe", "AB12"}));
    EXPECT_EQ(f->linux, (Asset{"https://x/l", "cd"}));
}

TEST(Feed, NullAndMissingAreNone) {
    // An explicit null and a missing key read the same, so the two feeds compare equal.
    auto a = read_feed(R"({"version":"1","server":null,"windows":null,"linux":null})");
    auto b = read_feed(R"({"version":"1"})");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a, *b);
}

struct ErrorCase {
    const char* name;
    const char* text;
    const char* message;
};

class FeedErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(FeedErrors, Message) {
    auto f = read_feed(GetParam().text);
    ASSERT_FALSE(f.ok()) << GetParam().name;
    EXPECT_EQ(f.error().message(), GetParam().message) << GetParam().name;
}

// Each message gives the line and column where reading stopped. For missing_version that is column
// 20, the closing brace of the 20-character input. duplicate_windows shows line counting after a
// newline. Only fields the feed knows are checked for repeats.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeedErrors,
    testing::Values(
        ErrorCase{"missing_version", R"({"server":"wss://a"})", "missing field `version` at line 1 column 20"},
        ErrorCase{"duplicate_version", R"({"version":"1","version":"2"})", "duplicate field `version` at line 1 column 16"},
        ErrorCase{"duplicate_windows", "{\"version\":\"1\",\n\"windows\":null,\"windows\":null}",
                  "duplicate field `windows` at line 2 column 16"},
        ErrorCase{"version_number", R"({"version":2})", "invalid type: integer `2`, expected a string at line 1 column 12"},
        ErrorCase{"windows_no_sha", R"({"version":"1","windows":{"url":"u"}})",
                  "missing field `sha256` at line 1 column 36"},
        ErrorCase{"windows_string", R"({"version":"1","windows":"u"})",
                  "invalid type: string \"u\", expected struct Asset at line 1 column 26"},
        ErrorCase{"asset_duplicate", R"({"version":"1","linux":{"url":"u","url":"v","sha256":"s"}})",
                  "duplicate field `url` at line 1 column 35"},
        ErrorCase{"top_array", R"(["1",null,null,null])", "invalid type: sequence, expected struct Feed at line 1 column 1"},
        ErrorCase{"top_number", "5", "invalid type: integer `5`, expected struct Feed at line 1 column 1"},
        ErrorCase{"server_bool", R"({"version":"1","server":true})",
                  "invalid type: boolean `true`, expected a string at line 1 column 25"},
        ErrorCase{"trailing", "{\"version\":\"1\"}\nx", "trailing characters at line 2 column 1"},
        ErrorCase{"empty", "", "EOF while parsing a value at line 1 column 1"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// A repeated unknown key is accepted, unlike a repeated known field, even when its two values have
// different types.
TEST(Feed, RepeatedUnknownKeyIgnored) {
    auto f = read_feed(R"({"notes":1,"version":"1","notes":{"a":[]}})");
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->version, "1");
}

// A UTF-8 byte order mark before the object makes the feed unreadable.
TEST(Feed, BomRejected) { EXPECT_FALSE(read_feed("\xEF\xBB\xBF{\"version\":\"1\"}").ok()); }

// Whitespace, including CR and tab, may surround the object; only other trailing characters fail,
// as the trailing case shows.
TEST(Feed, TrailingWhitespaceAccepted) { EXPECT_TRUE(read_feed("\n {\"version\":\"1\"} \r\n\t").ok()); }

}  // namespace
}  // namespace nelvora::protocol
