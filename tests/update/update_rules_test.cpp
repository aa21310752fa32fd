// The small rules of the update check: digests, the feed's server, development builds, opt-outs.

#include <gtest/gtest.h>

#include <filesystem>

#include "crypto/hex.h"
#include "protocol/feed.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "update/fetch_feed.h"
#include "update/installer_download.h"
#include "update/sha256_stream.h"
#include "update/update_opt_out.h"
#include "update/update_site.h"

using namespace nelvora;
namespace fs = std::filesystem;
namespace nt = nelvora::testing;

namespace {

// The 56-character text goes in as eight 7-byte pieces, and the result must equal the expected
// digest of the whole, showing that add keeps state between calls.
TEST(Sha256Stream, PiecesGiveTheDigestOfTheWhole) {
    Sha256Stream whole;
    whole.add(std::string_view("abc"));
    EXPECT_EQ(hex_lower(whole.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    Sha256Stream pieces;
    for (std::size_t i = 0; i < text.size(); i += 7) pieces.add(std::string_view(text).substr(i, 7));
    EXPECT_EQ(hex_lower(pieces.finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Only letter case and leading or trailing white space are forgiven; a digest one character short
// or long, split by a space, differing in its first digit, or empty must not match.
TEST(DigestMatches, IgnoresCaseAndSurroundingWhiteSpaceOnly) {
    const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    struct Case {
        std::string expected;
        bool match;
    } cases[] = {
        {digest, true},
        {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true},
        {digest + "\n", true},
        {"  " + digest + "\t", true},
        {digest.substr(0, 63), false},
        {digest + "0", false},
        {digest.substr(0, 32) + " " + digest.substr(32), false},
        {"ca7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(digest_matches(digest, c.expected), c.match) << c.expected;
}

TEST(ServerInFeed, OnlyWebSocketAddressesAsWritten) {
    struct Case {
        std::optional<std::string> server;
        std::optional<std::string> found;
    } cases[] = {
        {"wss://signal.example/ws", "wss://signal.example/ws"},
        {"ws://127.0.0.1:9000", "ws://127.0.0.1:9000"},
        {"WSS://signal.example", std::nullopt},
        {" wss://signal.example", std::nullopt},
        {"https://signal.example", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        protocol::Feed feed;
        // The version is fixed so that only the server varies between cases.
        feed.version = "0.1.2";
        feed.server = c.server;
        EXPECT_EQ(server_in_feed(feed), c.found) << c.server.value_or("(none)");
    }
}

// A path counts as a development build when one of its components is exactly "target", whether or
// not it exists, or when CMakeCache.txt lies in the executable's folder or one of its ancestors,
// never in a subfolder.
TEST(DevelopmentBuild, TargetFolderOrCMakeBuildTree) {
    nt::TempDir dir;
    fs::create_directories(dir.path() / "build" / "src");
    nt::write_text(dir.path() / "build" / "CMakeCache.txt", "");
    fs::create_directories(dir.path() / "Target");

    EXPECT_TRUE(development_build(dir.path() / "target" / "release" / "nelvora"));
    EXPECT_TRUE(development_build("/opt/target/nelvora"));
    EXPECT_FALSE(development_build(dir.path() / "Target" / "nelvora"));  // case counts
    EXPECT_FALSE(development_build(dir.path() / "targets" / "nelvora"));
    EXPECT_TRUE(development_build(dir.path() / "build" / "src" / "nelvora"));  // a cache above
    EXPECT_TRUE(development_build(dir.path() / "build" / "nelvora"));          // beside it
    EXPECT_FALSE(development_build(dir.path() / "nelvora"));                    // below it does not count
}

// NELVORA_UPDATED_TO stops the check only when it equals the offered version byte for byte,
// including the v, and is ignored when not valid Unicode; NELVORA_NO_UPDATE is checked first and
// wins even when empty.
TEST(UpdateOptOut, RulesInTheirOrder) {
    nt::ScopedEnv env;
    env.unset("NELVORA_NO_UPDATE");
    env.unset("NELVORA_UPDATED_TO");
    EXPECT_FALSE(update_opt_out("v0.2.0")) << "nothing set, and the test build has no development rule";

    env.set("NELVORA_UPDATED_TO", "0.2.0");  // not the text as written
    EXPECT_FALSE(update_opt_out("v0.2.0"));
    env.set("NELVORA_UPDATED_TO", "v0.2.0\xff");  // not valid Unicode
    EXPECT_FALSE(update_opt_out("v0.2.0"));

    env.set("NELVORA_UPDATED_TO", "v0.2.0");
    auto loop = update_opt_out("v0.2.0");
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->display(), std::string("version v0.2.0 did not install correctly; download it from ") + DOWNLOAD_PAGE);

    env.set("NELVORA_NO_UPDATE", "");  // empty still counts, and comes first
    auto off = update_opt_out("v0.2.0");
    ASSERT_TRUE(off);
    EXPECT_EQ(off->display(), "version v0.2.0 is available (updates are turned off)");
}

}  // namespace
