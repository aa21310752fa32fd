/*
 * Runs safe_path_parts over a table of received paths, each marked as accepted or refused. For an
 * accepted path it joins the returned parts with slashes and expects the input back. Accepting a
 * path therefore splits it without changing any of its parts.
 */
#include "files/path_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nelvora {
namespace {

// parts_of(3) gives p/p/p: count one-letter parts joined by slashes.
std::string parts_of(std::size_t count) {
    std::string path = "p";
    for (std::size_t i = 1; i < count; ++i) path += "/p";
    return path;
}

struct PathCase {
    const char* name;
    std::string path;
    bool accepted;
};

class PathRules : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathRules, AcceptsOnlySafePaths) {
    const PathCase& c = GetParam();
    auto parts = safe_path_parts(c.path);
    ASSERT_EQ(parts.has_value(), c.accepted) << c.path;
    if (!parts) return;
    std::string joined;
    for (const auto& part : *parts) joined += (joined.empty() ? "" : "/") + part;
    EXPECT_EQ(joined, c.path);
}

// The limits are 64 parts, which pass, against 65, which fail, and a 255-byte part, which passes,
// against 256 bytes, which fail. The 255 case also passes behind d/, so the byte limit is per
// part. The utf8 case has fewer characters but fails at 256 bytes, so bytes are what is counted.
// Only the exact parts . and .. are refused, and ... and .env pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathRules,
    ::testing::Values(PathCase{"single", "a.txt", true}, PathCase{"nested", "photos/2024/b.jpg", true},
                      PathCase{"parts64", parts_of(64), true}, PathCase{"parts65", parts_of(65), false},
                      PathCase{"bytes255", std::string(255, 'x'), true},
                      PathCase{"bytes256", std::string(256, 'x'), false},
                      PathCase{"bytes255nested", "d/" + std::string(255, 'x'), true},
                      PathCase{"utf8bytes256", "d/" + std::string(128, '\xC3') + std::string(128, '\xA9'), false},
                      PathCase{"empty", "", false}, PathCase{"dot", ".", false}, PathCase{"dotdot", "..", false},
                      PathCase{"dotdotNested", "a/../b", false}, PathCase{"dotNested", "a/./b", false},
                      PathCase{"dotsName", "...", true}, PathCase{"hiddenFile", ".env", true},
                      PathCase{"backslash", "a\\b", false}, PathCase{"colon", "c:x", false},
                      PathCase{"nul", std::string("a\0b", 3), false}, PathCase{"leadingSlash", "/etc", false},
                      PathCase{"trailingSlash", "a/", false}, PathCase{"doubleSlash", "a//b", false},
                      PathCase{"onlySlash", "/", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvora
