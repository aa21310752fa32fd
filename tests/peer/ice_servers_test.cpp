#include "peer/ice_servers.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/gst_ptr.h"
#include "peer/gst_element.h"

namespace nelvora {
namespace {

using protocol::IceServer;
using protocol::Urls;

struct IceCase {
    const char* name;
    std::vector<IceServer> servers;
    std::optional<std::string> stun;
    std::vector<std::string> turns;
    friend void PrintTo(const IceCase& c, std::ostream* os) { *os << c.name; }
};

class IceUrisTest : public ::testing::TestWithParam<IceCase> {};

TEST_P(IceUrisTest, MapsUrlsToWebrtcbinSettings) {
    const IceCase& c = GetParam();
    IceUris uris = ice_uris(c.servers);
    EXPECT_EQ(uris.stun_server, c.stun);
    EXPECT_EQ(uris.turn_servers, c.turns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IceUrisTest,
    ::testing::Values(
        IceCase{"Empty", {}, std::nullopt, {}},
        IceCase{"LastStunWins",
                {{Urls::Many{"stun:a.example:3478", "stun:b.example:19302"}, std::nullopt, std::nullopt}},
                "stun://b.example:19302",
                {}},
        IceCase{"StunAcrossServersAndOrderOfTurns",
                {{Urls::One{"stun:a.example"}, std::nullopt, std::nullopt},
                 {Urls::Many{"turn:t1.example:3478", "stun:c.example"}, "u", "p"},
                 {Urls::One{"turns:t2.example:5349"}, "v", "q"}},
                "stun://c.example",
                {"turn://u:p@t1.example:3478", "turns://v:q@t2.example:5349"}},
        IceCase{"TurnUserWithBlankNoCredentialQueryKept",
                {{Urls::One{"turn:t.example:3478?transport=udp"}, "a b", std::nullopt}},
                std::nullopt,
                {"turn://a%20b:@t.example:3478?transport=udp"}},
        IceCase{"TurnCredentialsEncoded",
                {{Urls::One{"turns:t.example:443?transport=tcp"}, "\xC3\xBC@x", "p:w/d+~._-"}},
                std::nullopt,
                {"turns://%C3%BC%40x:p%3Aw%2Fd%2B~._-@t.example:443?transport=tcp"}},
        IceCase{"IgnoredSchemes",
                {{Urls::Many{"STUN:a.example", "stuns:b.example", "TURN:c.example", "no-colon", "http://x"},
                  "u",
                  "p"}},
                std::nullopt,
                {}}),
    [](const ::testing::TestParamInfo<IceCase>& info) { return info.param.name; });

TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {" ", "%20"},
        {"a/b?c#d@e:f%", "a%2Fb%3Fc%23d%40e%3Af%25"},
        {"\xC3\xA9", "%C3%A9"},
        {std::string("\x00\xFF", 2), "%00%FF"},
    };
    for (const Case& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

TEST(ApplyIceServers, SetsStunServerAndTurnUrisWebrtcbinAccepts) {
    GstPtr<GstElement> webrtcbin = own_floating(gst_element_factory_make("webrtcbin", nullptr));
    ASSERT_TRUE(webrtcbin);
    std::vector<IceServer> servers = {
        {Urls::Many{"stun:a.example:3478", "stun:b.example:19302"}, std::nullopt, std::nullopt},
        {Urls::One{"turn:t.example:3478?transport=udp"}, "a b", "c:d"},
    };
    apply_ice_servers(webrtcbin.get(), servers);

    gchar* raw = nullptr;
    g_object_get(webrtcbin.get(), "stun-server", &raw, nullptr);
    GCharPtr stun(raw);
    ASSERT_TRUE(stun);
    EXPECT_STREQ(stun.get(), "stun://b.example:19302");

    // The encoded form must be one webrtcbin's own URI parser takes.
    for (const std::string& turn : ice_uris(servers).turn_servers) {
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtcbin.get(), "add-turn-server", turn.c_str(), &added);
        EXPECT_TRUE(added) << turn;
    }
}

}  // namespace
}  // namespace nelvora
