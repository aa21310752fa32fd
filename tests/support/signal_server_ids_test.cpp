/*
 * Tests ID drawing and DeviceIds with a scripted random source, so every drawn value and the
 * resulting ID are known in advance. The file tests run in a fresh temporary directory where
 * ids.json does not exist yet.
 */
#include "support/signal_server_ids.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "support/temp_dir.h"

namespace nelvora::testsupport {
namespace {

// Hands out the given 64-bit values, one per draw, big-endian.
RandomFill scripted(std::deque<std::uint64_t> values) {
    // Shared so that copies of the returned function draw from one queue; once the queue is empty
    // every draw yields zero.
    auto q = std::make_shared<std::deque<std::uint64_t>>(std::move(values));
    return [q](std::uint8_t* out, std::size_t n) {
        std::uint64_t v = q->empty() ? 0 : q->front();
        if (!q->empty()) q->pop_front();
        // Fills from the last byte backwards, so eight bytes hold the value big-endian and a
        // shorter buffer keeps only its low bytes.
        for (std::size_t i = n; i-- > 0;) {
            out[i] = static_cast<std::uint8_t>(v & 0xFF);
            v >>= 8;
        }
    };
}

class IdsFileTest : public ::testing::Test {
protected:
    nelvora::testing::TempDir dir;
    std::filesystem::path path = dir.path() / "ids.json";
};

TEST(DeviceIdDrawing, AlwaysNineDigitsWithoutLeadingZero) {
    // 0 gives the smallest ID 100000000, 899999999 the largest 999999999, and 900000000 wraps back
    // to 100000000.
    for (std::uint64_t v : {0ull, 1ull, 899999999ull, 900000000ull, ~0ull}) {
        std::string id = draw_device_id(scripted({v}));
        EXPECT_EQ(id.size(), 9u) << v;
        EXPECT_NE(id[0], '0') << v;
        EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << v;
    }
    EXPECT_EQ(draw_session_id(scripted({0x0123456789abcdefull})), "0123456789abcdef");
}

TEST(DeviceIdDrawing, ATakenIdIsDrawnAgain) {
    auto ids = DeviceIds::load("");
    ASSERT_TRUE(ids.ok());
    auto random = scripted({7, 7, 8});
    std::string a = ids->id_for("a", random);
    std::string b = ids->id_for("b", random);
    EXPECT_EQ(a, "100000007");
    EXPECT_EQ(b, "100000008");
    EXPECT_EQ(ids->id_for("a", random), a);
}

TEST_F(IdsFileTest, MapSurvivesAReload) {
    std::string a, b;
    {
        auto ids = DeviceIds::load(path);
        ASSERT_TRUE(ids.ok()) << ids.error().display();
        a = ids->id_for("key \"a\"", scripted({1}));
        b = ids->id_for("b", scripted({2}));
    }
    auto again = DeviceIds::load(path);
    ASSERT_TRUE(again.ok()) << again.error().display();
    // A reloaded map neither redraws known keys nor hands their IDs to new ones.
    EXPECT_EQ(again->id_for("key \"a\"", scripted({9})), a);
    EXPECT_EQ(again->id_for("b", scripted({9})), b);
    // The scripted 1 and 2 give IDs already held by the two reloaded keys, so c only settles on
    // its third draw.
    EXPECT_EQ(again->id_for("c", scripted({1, 2, 3})), "100000003");
}

TEST_F(IdsFileTest, AFileThatDoesNotReadIsAnError) {
    // Each text exists on disk but fails a different check: not JSON, not an object, a non-string
    // ID, a repeated key, one ID for two keys.
    for (const char* text : {"", "[]", R"({"a":1})", R"({"a":"100000001","a":"100000002"})",
                             R"({"a":"100000001","b":"100000001"})"}) {
        nelvora::testing::write_text(path, text);
        EXPECT_FALSE(DeviceIds::load(path).ok()) << text;
    }
}

}  // namespace
}  // namespace nelvora::testsupport
