// Signalling messages: ClientMsg writing, ServerMsg reading and the carried records.

#include <gtest/gtest.h>

#include "protocol/signal_msg.h"

namespace nelvora::protocol {
namespace {

// Unwraps a read result into the expected ServerMsg alternative. On a read error or a different
// alternative it records a non-fatal gtest failure, naming the message or the variant index, and
// returns a default-constructed T. The calling test keeps running, so its field checks then fail
// as well.
template <class T>
T as(const Result<ServerMsg>& r) {
    if (!r.ok()) {
        ADD_FAILURE() << r.error().message();
        return T{};
    }
    if (!std::holds_alternative<T>(*r)) {
        ADD_FAILURE() << "wrong variant " << r->index();
        return T{};
    }
    return std::get<T>(*r);
}

// ---- writing ----

TEST(ClientMsgWrite, EachVariantByteForByte) {
    // Each variant is compared as exact text: keys in a fixed order, no whitespace, and "type"
    // always first.
    EXPECT_EQ(write_client_msg(ClientMsg::Register{"k3y"}), R"({"type":"register","key":"k3y"})");
    EXPECT_EQ(write_client_msg(ClientMsg::Connect{"123456789"}), R"({"type":"connect","to":"123456789"})");
    EXPECT_EQ(write_client_msg(ClientMsg::Bye{"s1"}), R"({"type":"bye","session":"s1"})");
    // An empty optional in SignalData is left out rather than written as null. A SignalData with
    // neither field becomes "data":{}, as the empty-data case below shows.
    EXPECT_EQ(write_client_msg(ClientMsg::Signal{"s1", SignalData{Sdp{"offer", "v=0\r\n"}, std::nullopt}}),
              R"({"type":"signal","session":"s1","data":{"sdp":{"type":"offer","sdp":"v=0\r\n"}}})");
    EXPECT_EQ(write_client_msg(ClientMsg::Signal{"s1", SignalData{std::nullopt, Ice{"candidate:1 1 UDP", 0}}}),
              R"({"type":"signal","session":"s1","data":{"ice":{"candidate":"candidate:1 1 UDP","sdpMLineIndex":0}}})");
    EXPECT_EQ(write_client_msg(ClientMsg::Signal{"s", SignalData{}}), R"({"type":"signal","session":"s","data":{}})");
    // With both fields set, sdp is written before ice. The largest 32-bit unsigned line index,
    // 4294967295, is written as a plain integer.
    EXPECT_EQ(write_client_msg(ClientMsg::Signal{"s", SignalData{Sdp{"a", "b"}, Ice{"c", 4294967295u}}}),
              R"({"type":"signal","session":"s","data":{"sdp":{"type":"a","sdp":"b"},"ice":{"candidate":"c","sdpMLineIndex":4294967295}}})");
}

TEST(ClientMsgWrite, AppendsToBuffer) {
    std::string out = "x";
    // The overload taking a buffer appends to it, so the leading "x" survives.
    write_client_msg(ClientMsg::Bye{"s"}, out);
    EXPECT_EQ(out, R"(x{"type":"bye","session":"s"})");
}

TEST(ClientMsgWrite, EscapedSessionReadsBack) {
    std::string session = "a\"b\\c\x01\n/\xC3\xA9";
    std::string text = write_client_msg(ClientMsg::Bye{session});
    EXPECT_EQ(text, "{\"type\":\"bye\",\"session\":\"a\\\"b\\\\c\\u0001\\n/\xC3\xA9\"}");
    EXPECT_EQ(as<ServerMsg::Bye>(read_server_msg(text)).session, session);
}

TEST(ClientMsgWrite, SignalRoundTripsThroughServerReader) {
    // Signal has the same shape in both directions, so the server reader parses what the client
    // writer produced. The ice-only data compares equal after the round trip.
    SignalData data{std::nullopt, Ice{"candidate:x", 3}};
    std::string text = write_client_msg(ClientMsg::Signal{"sid", data});
    auto m = as<ServerMsg::Signal>(read_server_msg(text));
    EXPECT_EQ(m.session, "sid");
    EXPECT_EQ(m.data, data);
}

// ---- reading ----

TEST(ServerMsgRead, Registered) {
    auto m = as<ServerMsg::Registered>(read_server_msg(R"({"type":"registered","id":"123456789"})"));
    EXPECT_EQ(m.id, "123456789");
    // A missing iceServers key reads as an empty list, not an error.
    EXPECT_TRUE(m.ice_servers.empty());

    // The three servers cover each Urls form: a string becomes One, an array becomes Many, and an
    // empty array becomes an empty Many. A username of null reads as absent, the same as a missing
    // key.
    auto full = as<ServerMsg::Registered>(read_server_msg(
        R"({"type":"registered","id":"1","iceServers":[{"urls":"stun:s:3478"},)"
        R"({"urls":["turn:t:3478","turns:t:5349"],"username":"u","credential":"c"},{"urls":[],"username":null}]})"));
    ASSERT_EQ(full.ice_servers.size(), 3u);
    EXPECT_EQ(full.ice_servers[0].urls, Urls(Urls::One("stun:s:3478")));
    EXPECT_FALSE(full.ice_servers[0].username);
    EXPECT_EQ(full.ice_servers[1].urls, Urls(Urls::Many{"turn:t:3478", "turns:t:5349"}));
    EXPECT_EQ(full.ice_servers[1].username, "u");
    EXPECT_EQ(full.ice_servers[1].credential, "c");
    EXPECT_EQ(full.ice_servers[2].urls, Urls(Urls::Many{}));
    EXPECT_FALSE(full.ice_servers[2].username);
}

TEST(ServerMsgRead, OtherVariants) {
    // The unknown "extra" key is skipped, nested array and all.
    auto s = as<ServerMsg::Session>(read_server_msg(R"({"type":"session","session":"s9","extra":{"a":[1,2]}})"));
    EXPECT_EQ(s.session, "s9");
    EXPECT_TRUE(s.ice_servers.empty());
    auto i = as<ServerMsg::Incoming>(read_server_msg(R"({"type":"incoming","session":"s","from":"987"})"));
    EXPECT_EQ(i.from, "987");
    // A missing from and a null from both give an empty optional.
    EXPECT_FALSE(as<ServerMsg::Incoming>(read_server_msg(R"({"type":"incoming","session":"s"})")).from);
    EXPECT_FALSE(as<ServerMsg::Incoming>(read_server_msg(R"({"type":"incoming","session":"s","from":null})")).from);
    EXPECT_EQ(as<ServerMsg::Bye>(read_server_msg(R"({"type":"bye","session":"q"})")).session, "q");
    EXPECT_EQ(as<ServerMsg::Error>(read_server_msg(R"({"type":"error","code":"offline"})")).code, "offline");
    auto sig = as<ServerMsg::Signal>(
        read_server_msg(R"({"type":"signal","session":"s","data":{"sdp":{"type":"answer","sdp":"v=0"}}})"));
    EXPECT_EQ(sig.data.sdp, (Sdp{"answer", "v=0"}));
    EXPECT_FALSE(sig.data.ice);
}

TEST(ServerMsgRead, TagAnywhere) {
    // The tag after a data key reads the same as the tag first, so the reader does not require
    // "type" to lead.
    auto a = read_server_msg(R"({"id":"7","type":"registered"})");
    auto b = read_server_msg(R"({"type":"registered","id":"7"})");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a, *b);
}

TEST(ServerMsgRead, Tag) {
    // Each type name maps to a fixed index: registered 0 through error 5. Matching is
    // case-sensitive, and the empty string is rejected.
    EXPECT_EQ(*server_msg_tag("registered"), 0u);
    EXPECT_EQ(*server_msg_tag("session"), 1u);
    EXPECT_EQ(*server_msg_tag("incoming"), 2u);
    EXPECT_EQ(*server_msg_tag("signal"), 3u);
    EXPECT_EQ(*server_msg_tag("bye"), 4u);
    EXPECT_EQ(*server_msg_tag("error"), 5u);
    EXPECT_FALSE(server_msg_tag("Bye").ok());
    EXPECT_FALSE(server_msg_tag("").ok());
}

TEST(ServerMsgRead, KeysOfOtherVariantsAreSkipped) {
    // code and id are not Bye fields. The Bye reader ignores them, even with a null value, instead
    // of rejecting the message.
    auto m = as<ServerMsg::Bye>(read_server_msg(R"({"type":"bye","session":"s","code":5,"id":null})"));
    EXPECT_EQ(m.session, "s");
}

struct SignalInvalidCase {
    // The name also becomes the generated test name through the lambda at the end of the
    // instantiation, so it may hold only letters, digits and underscores.
    const char* name;
    const char* text;
};

class ServerMsgInvalid : public testing::TestWithParam<SignalInvalidCase> {};

TEST_P(ServerMsgInvalid, IsRejected) {
    // Only rejection is checked here, not the message text.
    auto r = read_server_msg(GetParam().text);
    EXPECT_FALSE(r.ok()) << GetParam().name;
}

// The cases cover several kinds of bad input. Wrong JSON types are given for each field, and null
// is given where a value is required. Keys are duplicated: type, id, and ice even with null
// values. Type names are unknown or wrongly cased, and the top value is not an object. A second
// object trails the first, and a byte-order mark leads. Line indices are written as 0.0, are
// negative, or are just past 4294967295.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerMsgInvalid,
    testing::Values(
        SignalInvalidCase{"ice_servers_null", R"({"type":"registered","id":"1","iceServers":null})"},
        SignalInvalidCase{"ice_servers_object", R"({"type":"registered","id":"1","iceServers":{}})"},
        SignalInvalidCase{"ice_server_not_object", R"({"type":"registered","id":"1","iceServers":["stun:x"]})"},
        SignalInvalidCase{"ice_server_no_urls", R"({"type":"registered","id":"1","iceServers":[{}]})"},
        SignalInvalidCase{"urls_with_number", R"({"type":"session","session":"s","iceServers":[{"urls":["a",1]}]})"},
        SignalInvalidCase{"urls_null", R"({"type":"session","session":"s","iceServers":[{"urls":null}]})"},
        SignalInvalidCase{"urls_number", R"({"type":"session","session":"s","iceServers":[{"urls":5}]})"},
        SignalInvalidCase{"username_number", R"({"type":"session","session":"s","iceServers":[{"urls":"a","username":1}]})"},
        SignalInvalidCase{"unknown_type", R"({"type":"hello","id":"1"})"},
        SignalInvalidCase{"type_case", R"({"type":"Registered","id":"1"})"},
        SignalInvalidCase{"type_number", R"({"type":1,"id":"1"})"},
        SignalInvalidCase{"type_null", R"({"type":null,"id":"1"})"},
        SignalInvalidCase{"two_types", R"({"type":"registered","id":"1","type":"registered"})"},
        SignalInvalidCase{"no_type", R"({"id":"1"})"},
        SignalInvalidCase{"not_object", R"(["registered","1"])"},
        SignalInvalidCase{"string_top", R"("registered")"},
        SignalInvalidCase{"id_number", R"({"type":"registered","id":123})"},
        SignalInvalidCase{"id_null", R"({"type":"registered","id":null})"},
        SignalInvalidCase{"id_missing", R"({"type":"registered"})"},
        SignalInvalidCase{"id_twice", R"({"type":"registered","id":"1","id":"2"})"},
        SignalInvalidCase{"from_number", R"({"type":"incoming","session":"s","from":5})"},
        SignalInvalidCase{"data_null", R"({"type":"signal","session":"s","data":null})"},
        SignalInvalidCase{"data_missing", R"({"type":"signal","session":"s"})"},
        SignalInvalidCase{"sdp_empty_object", R"({"type":"signal","session":"s","data":{"sdp":{}}})"},
        SignalInvalidCase{"sdp_string", R"({"type":"signal","session":"s","data":{"sdp":"v=0"}})"},
        SignalInvalidCase{"mline_float", R"({"type":"signal","session":"s","data":{"ice":{"candidate":"c","sdpMLineIndex":0.0}}})"},
        SignalInvalidCase{"mline_negative", R"({"type":"signal","session":"s","data":{"ice":{"candidate":"c","sdpMLineIndex":-1}}})"},
        SignalInvalidCase{"mline_too_big", R"({"type":"signal","session":"s","data":{"ice":{"candidate":"c","sdpMLineIndex":4294967296}}})"},
        SignalInvalidCase{"mline_missing", R"({"type":"signal","session":"s","data":{"ice":{"candidate":"c"}}})"},
        SignalInvalidCase{"ice_twice", R"({"type":"signal","session":"s","data":{"ice":null,"ice":null}})"},
        SignalInvalidCase{"trailing_object", R"({"type":"bye","session":"s"}{"type":"bye","session":"s"})"},
        SignalInvalidCase{"code_missing", R"({"type":"error"})"},
        SignalInvalidCase{"bom", "\xEF\xBB\xBF{\"type\":\"bye\",\"session\":\"s\"}"}),
    [](const testing::TestParamInfo<SignalInvalidCase>& info) { return std::string(info.param.name); });

TEST(ServerMsgRead, TrailingLineBreaksAccepted) {
    // Trailing CR LF and LF after the object are accepted, whereas a trailing object is rejected.
    EXPECT_TRUE(read_server_msg("{\"type\":\"bye\",\"session\":\"s\"}\r\n\n").ok());
}

TEST(ServerMsgRead, NullDataFieldsAreAbsentAndSdpMidSkipped) {
    // sdp set to null reads as absent, while data set to null is rejected above. The sdpMid key
    // inside ice is skipped and not kept.
    auto m = as<ServerMsg::Signal>(read_server_msg(
        R"({"type":"signal","session":"s","data":{"sdp":null,"ice":{"sdpMid":"0","candidate":"c","sdpMLineIndex":2}}})"));
    EXPECT_FALSE(m.data.sdp);
    EXPECT_EQ(m.data.ice, (Ice{"c", 2}));
}

TEST(ServerMsgRead, ErrorsCarryPosition) {
    auto r = read_server_msg("{\"type\":\"registered\",\n\"id\":123}");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "invalid type: integer `123`, expected a string at line 2 column 6");
    auto u = read_server_msg(R"({"type":"registered","id":"1","iceServers":[{"urls":[1]}]})");
    ASSERT_FALSE(u.ok());
    // rfind with position 0 is a prefix test, so only the start of the Urls message is checked,
    // whatever follows it.
    EXPECT_EQ(u.error().message().rfind("data did not match any variant of untagged enum Urls", 0), 0u);
}

// ---- record readers on buffered values ----

json::Value value(std::string_view text) {
    // Parses JSON into a buffered value for the record readers. It is called here only with valid
    // literals.
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok());
    return *v;
}

TEST(Records, Urls) {
    EXPECT_EQ(*read_urls(value(R"("stun:a")")), Urls(Urls::One("stun:a")));
    EXPECT_EQ(*read_urls(value(R"([])")), Urls(Urls::Many{}));
    EXPECT_EQ(*read_urls(value(R"(["a","b"])")), Urls(Urls::Many{"a", "b"}));
    // Everything that is neither a string nor an array of strings fails, including null and arrays
    // with a non-string element. Each failure gives the same message, with no position.
    for (const char* bad : {"null", "1", "{}", "[1]", "[\"a\",null]", "true"}) {
        auto r = read_urls(value(bad));
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().message(), "data did not match any variant of untagged enum Urls");
    }
}

TEST(Records, SignalDataSdpIceIceServer) {
    // An empty object is an empty SignalData, but null is rejected.
    EXPECT_EQ(*read_signal_data(value("{}")), SignalData{});
    EXPECT_FALSE(read_signal_data(value("null")).ok());
    // Sdp keys may come in any order and extra keys are ignored, but "sdp" must be a non-null
    // string.
    EXPECT_EQ(*read_sdp(value(R"({"sdp":"x","type":"offer","more":1})")), (Sdp{"offer", "x"}));
    EXPECT_FALSE(read_sdp(value(R"({"type":"offer"})")).ok());
    EXPECT_FALSE(read_sdp(value(R"({"type":"offer","sdp":null})")).ok());
    EXPECT_EQ(*read_ice(value(R"({"candidate":"c","sdpMLineIndex":4294967295})")), (Ice{"c", 4294967295u}));
    // The line index must be a JSON number; the string "1" fails.
    EXPECT_FALSE(read_ice(value(R"({"candidate":"c","sdpMLineIndex":"1"})")).ok());
    // A null credential reads as absent, and a second "urls" key is rejected.
    auto s = read_ice_server(value(R"({"credential":null,"urls":"x","username":"u"})"));
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->username, "u");
    EXPECT_FALSE(s->credential);
    EXPECT_FALSE(read_ice_server(value(R"({"urls":"x","urls":"y"})")).ok());
}

}  // namespace
}  // namespace nelvora::protocol
