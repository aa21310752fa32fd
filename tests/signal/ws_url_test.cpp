#include "signal/ws_url.h"

#include <gtest/gtest.h>

namespace nelvora {
namespace {

struct UrlCase {
    std::string text;
    bool secure;
    std::string host;
    bool host_is_ip;
    std::uint16_t port;
    std::string host_field;
    std::string target;
    friend void PrintTo(const UrlCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class WsUrlParts : public ::testing::TestWithParam<UrlCase> {};

TEST_P(WsUrlParts, SplitsTheAddress) {
    const UrlCase& c = GetParam();
    auto url = parse_ws_url(c.text);
    ASSERT_TRUE(url.ok()) << url.error().display();
    EXPECT_EQ(url->secure, c.secure);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->host_is_ip, c.host_is_ip);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->host_field, c.host_field);
    EXPECT_EQ(url->target, c.target);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WsUrlParts,
    ::testing::Values(UrlCase{"ws://signal.example", false, "signal.example", false, 80, "signal.example", "/"},
                      UrlCase{"wss://signal.example", true, "signal.example", false, 443, "signal.example", "/"},
                      UrlCase{"wss://signal.example:8443/ws", true, "signal.example", false, 8443, "signal.example:8443", "/ws"},
                      UrlCase{"ws://h:/", false, "h", false, 80, "h", "/"},
                      UrlCase{"ws://10.0.0.1:9000?k=v#frag", false, "10.0.0.1", true, 9000, "10.0.0.1:9000", "/?k=v"},
                      UrlCase{"ws://[::1]:99/a%20b?x=1&y", false, "::1", true, 99, "[::1]:99", "/a%20b?x=1&y"},
                      UrlCase{"wss://user:pw@h/p", true, "h", false, 443, "h", "/p"}));

class WsUrlErrors : public ::testing::TestWithParam<std::string> {};

TEST_P(WsUrlErrors, AreUrlErrors) {
    auto url = parse_ws_url(GetParam());
    ASSERT_FALSE(url.ok());
    EXPECT_EQ(url.error().chain().front(), "URL error");
    EXPECT_EQ(url.error().chain().size(), 2u) << url.error().display();
}

INSTANTIATE_TEST_SUITE_P(Cases, WsUrlErrors,
                         ::testing::Values("", "signal.example", "http://x", "https://x", "WS://x", "Wss://x", "ws://",
                                           "ws:x", "ws:///path", "ws://h:65536", "ws://h:99999", "ws://h:8x",
                                           " ws://h", "ws://[v1.x]/"));

}  // namespace
}  // namespace nelvora
