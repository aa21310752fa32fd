/*
 * Checks parse_server_options in three ways: the defaults from an empty argument list, every
 * option given at once, and a list of argument sets that must each be rejected.
 */
#include "support/signal_server_options.h"

#include <gtest/gtest.h>

namespace nelvora::testsupport {
namespace {

TEST(ServerOptionsParsing, DefaultsAndEveryOption) {
    auto d = parse_server_options({});
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d->listen, "127.0.0.1");
    EXPECT_EQ(d->port, 8765);
    EXPECT_EQ(d->ping_secs, 20u);
    EXPECT_EQ(d->ice_servers, "[]");
    EXPECT_FALSE(d->stall);

    auto o = parse_server_options({"--listen", "::1", "--port", "0", "--port-file", "/tmp/p", "--ping-secs", "3",
                                   "--ice", R"([ {"urls": ["stun:a", "stun:b"]} ])", "--ids-file", "/tmp/i",
                                   "--stall"});
    ASSERT_TRUE(o.ok()) << o.error().display();
    EXPECT_EQ(o->listen, "::1");
    EXPECT_EQ(o->port, 0);
    EXPECT_EQ(o->port_file, "/tmp/p");
    EXPECT_EQ(o->ping_secs, 3u);
    // The ICE value comes back compacted, with all the whitespace from the input removed.
    EXPECT_EQ(o->ice_servers, R"([{"urls":["stun:a","stun:b"]}])");
    EXPECT_EQ(o->ids_file, "/tmp/i");
    EXPECT_TRUE(o->stall);
}

TEST(ServerOptionsParsing, RejectsBadValues) {
    // Each case fails for a different reason: a port out of range, a negative port, trailing junk,
    // a missing value, a zero ping interval, a non-array, a non-object item, unterminated JSON and
    // an unknown option.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "65536"}, {"--port", "-1"},  {"--port", "8x"},      {"--port"},
        {"--ping-secs", "0"}, {"--ice", "{}"},   {"--ice", "[1]"},      {"--ice", "[{}"},
        {"--bogus"},
    };
    // args[0] labels which case failed.
    for (const auto& args : cases) EXPECT_FALSE(parse_server_options(args).ok()) << args[0];
}

}  // namespace
}  // namespace nelvora::testsupport
