// Control-channel messages.

#include <gtest/gtest.h>

#include <limits>

#include "protocol/peer_msg.h"

namespace nelvora::protocol {
namespace {

// The writer appends, so each case starts from an empty string.
std::string write(const PeerMsg& m) {
    std::string out;
    write_peer_msg(m, out);
    return out;
}

struct PeerWriteCase {
    const char* name;
    PeerMsg msg;
    const char* text;
};

class PeerWrite : public testing::TestWithParam<PeerWriteCase> {};

// Each row must write byte for byte and read back equal; the key order in the expected text is the
// order the writer emits.
TEST_P(PeerWrite, ByteForByteAndReadsBack) {
    const PeerWriteCase& c = GetParam();
    EXPECT_EQ(write(c.msg), c.text);
    auto back = read_peer_msg(c.text);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_TRUE(*back == c.msg);
}

// Absent Result members are left out entirely, and present ones appear in the order proof, reason,
// name, platform. Kd writes r only when it is true, and Bye writes reason only when it is set.
// Coordinates follow the shared double layout, so -0.0 keeps its sign and 1e16 switches to
// exponent form. Text escapes quote and newline but keeps non-ASCII bytes.
INSTANTIATE_TEST_SUITE_P(
    Variants, PeerWrite,
    testing::Values(
        PeerWriteCase{"challenge", PeerMsg::Challenge{1, "bm9uY2U=", "c2FsdA=="},
                  R"({"t":"challenge","v":1,"nonce":"bm9uY2U=","salt":"c2FsdA=="})"},
        PeerWriteCase{"accept", PeerMsg::Result{true, "pr", std::nullopt, "desk", "linux"},
                  R"({"t":"result","ok":true,"proof":"pr","name":"desk","platform":"linux"})"},
        PeerWriteCase{"refuse", PeerMsg::Result{false, std::nullopt, "wrong-password", std::nullopt, std::nullopt},
                  R"({"t":"result","ok":false,"reason":"wrong-password"})"},
        PeerWriteCase{"result_all", PeerMsg::Result{false, "a", "b", "c", "d"},
                  R"({"t":"result","ok":false,"proof":"a","reason":"b","name":"c","platform":"d"})"},
        PeerWriteCase{"auth", PeerMsg::Auth{"p"}, R"({"t":"auth","proof":"p"})"},
        PeerWriteCase{"mm", PeerMsg::Mm{0.5, 1.0}, R"({"t":"mm","x":0.5,"y":1.0})"},
        PeerWriteCase{"md", PeerMsg::Md{0, 0.0, -0.0}, R"({"t":"md","b":0,"x":0.0,"y":-0.0})"},
        PeerWriteCase{"mu", PeerMsg::Mu{255, 1e-5, 1.2e-5}, R"({"t":"mu","b":255,"x":0.00001,"y":0.000012})"},
        PeerWriteCase{"wh", PeerMsg::Wh{1e-6, 1e-7}, R"({"t":"wh","dx":1e-6,"dy":1e-7})"},
        PeerWriteCase{"wh_big", PeerMsg::Wh{1e15, 1e16}, R"({"t":"wh","dx":1000000000000000.0,"dy":1e+16})"},
        PeerWriteCase{"mm_third", PeerMsg::Mm{1.0 / 3.0, 120.0}, R"({"t":"mm","x":0.3333333333333333,"y":120.0})"},
        PeerWriteCase{"kd", PeerMsg::Kd{"KeyA", false}, R"({"t":"kd","code":"KeyA"})"},
        PeerWriteCase{"kd_repeat", PeerMsg::Kd{"Enter", true}, R"({"t":"kd","code":"Enter","r":true})"},
        PeerWriteCase{"ku", PeerMsg::Ku{"KeyA"}, R"({"t":"ku","code":"KeyA"})"},
        PeerWriteCase{"text", PeerMsg::Text{"h\xC3\xA9\"\n"}, "{\"t\":\"text\",\"s\":\"h\xC3\xA9\\\"\\n\"}"},
        PeerWriteCase{"act", PeerMsg::Act{"home"}, R"({"t":"act","a":"home"})"},
        PeerWriteCase{"bye", PeerMsg::Bye{}, R"({"t":"bye"})"},
        PeerWriteCase{"bye_reason", PeerMsg::Bye{"Screen sharing stopped: x"},
                  R"({"t":"bye","reason":"Screen sharing stopped: x"})"}),
    [](const testing::TestParamInfo<PeerWriteCase>& info) { return std::string(info.param.name); });

// Writing a non-finite coordinate does not fail; it writes null. The reader refuses that null
// because x must be a number, so infinity and NaN cannot round-trip.
TEST(PeerWriteMore, NonFiniteIsNullAndRejected) {
    std::string text = write(PeerMsg::Mm{std::numeric_limits<double>::infinity(), 0.5});
    EXPECT_EQ(text, R"({"t":"mm","x":null,"y":0.5})");
    EXPECT_FALSE(read_peer_msg(text).ok());
    EXPECT_EQ(write(PeerMsg::Mm{std::numeric_limits<double>::quiet_NaN(), 0}), R"({"t":"mm","x":null,"y":0.0})");
}

// Messages are appended with no separator, so two writes into one buffer give two adjacent objects
// and framing is up to the caller.
TEST(PeerWriteMore, AppendsToCallerBuffer) {
    std::string out;
    out.reserve(128);
    write_peer_msg(PeerMsg::Ku{"KeyB"}, out);
    write_peer_msg(PeerMsg::Bye{}, out);
    EXPECT_EQ(out, R"({"t":"ku","code":"KeyB"}{"t":"bye"})");
}

// Reads text and returns the expected alternative. On a failed read or a different alternative it
// records a failure and returns a default T, so the calling test can go on comparing.
template <class T>
T read_as(std::string_view text) {
    auto r = read_peer_msg(text);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message());
    if (!r.ok() || !std::holds_alternative<T>(*r)) {
        ADD_FAILURE() << "wrong variant for " << text;
        return T{};
    }
    return std::get<T>(*r);
}

// A missing r reads as false, and missing optional Result fields and a missing Bye reason read as
// empty. An explicit null in an optional string also reads as empty.
TEST(PeerRead, Defaults) {
    EXPECT_FALSE(read_as<PeerMsg::Kd>(R"({"t":"kd","code":"KeyA"})").r);
    EXPECT_TRUE(read_as<PeerMsg::Kd>(R"({"t":"kd","code":"KeyA","r":true})").r);
    auto res = read_as<PeerMsg::Result>(R"({"t":"result","ok":true})");
    EXPECT_TRUE(res.ok);
    EXPECT_FALSE(res.proof || res.reason || res.name || res.platform);
    EXPECT_FALSE(read_as<PeerMsg::Result>(R"({"t":"result","ok":false,"reason":null})").reason);
    EXPECT_FALSE(read_as<PeerMsg::Bye>(R"({"t":"bye"})").reason);
    EXPECT_FALSE(read_as<PeerMsg::Bye>(R"({"t":"bye","reason":null})").reason);
}

// Tag position does not matter, and an integer literal is accepted for a double field. Keys the
// chosen variant does not use are skipped whatever they hold, even another variant's key with the
// wrong type. Keys are case-sensitive, so "T" is just another unknown key.
TEST(PeerRead, TagLastAndSkippedKeys) {
    auto first = read_peer_msg(R"({"t":"md","b":2,"x":0.25,"y":1})");
    auto last = read_peer_msg(R"({"b":2,"x":0.25,"y":1,"t":"md"})");
    ASSERT_TRUE(first.ok() && last.ok());
    EXPECT_TRUE(*first == *last);
    EXPECT_EQ(std::get<PeerMsg::Md>(*last).y, 1.0);
    auto kd = read_as<PeerMsg::Kd>(R"({"t":"kd","x":"not a double","code":"KeyZ","zz":[[{"a":[]}]],"T":1})");
    EXPECT_EQ(kd.code, "KeyZ");
    EXPECT_EQ(read_as<PeerMsg::Mm>(R"({"t":"mm","x":1,"y":-2.5e-1})").y, -0.25);
}

// A repeat is tolerated only for keys the chosen variant does not use. Repeating its own key a
// fails, even when the second value is null.
TEST(PeerRead, DuplicateUnknownKeySkippedDuplicateKnownKeyRejected) {
    EXPECT_EQ(read_as<PeerMsg::Act>(R"({"t":"act","zz":1,"a":"back","zz":{"q":2}})").a, "back");
    EXPECT_EQ(read_as<PeerMsg::Act>(R"({"t":"act","x":1,"a":"back","x":2})").a, "back");  // other variant's key
    EXPECT_FALSE(read_peer_msg(R"({"t":"act","a":"back","a":"home"})").ok());
    EXPECT_FALSE(read_peer_msg(R"({"t":"act","a":"back","a":null})").ok());
}

TEST(PeerRead, NestingLimitCountsTheMessageObject) {
    // The message object is level 1; its member holds levels 2 to 127.
    std::string ok = R"({"t":"bye","zz":)" + std::string(126, '[') + std::string(126, ']') + "}";
    // One more array pair than in ok brings the total to 128 levels, one past the limit the json
    // reader tests show.
    std::string deep = R"({"t":"bye","zz":)" + std::string(127, '[') + std::string(127, ']') + "}";
    EXPECT_TRUE(read_peer_msg(ok).ok());
    EXPECT_FALSE(read_peer_msg(deep).ok());
}

// The type error points at column 6, where the 3 stands. The duplicate is reported at column 12,
// the opening quote of the second "t" key.
TEST(PeerRead, TagTypeError) {
    EXPECT_EQ(read_peer_msg(R"({"t":3})").error().message(),
              "invalid type: integer `3`, expected variant identifier at line 1 column 6");
    EXPECT_EQ(read_peer_msg(R"({"t":"bye","t":"bye"})").error().message(), "duplicate field `t` at line 1 column 12");
}

// Reserving 128 bytes and comparing data() before and after shows the writer never reallocates for
// these messages. They carry 17-digit doubles, the largest and smallest normal doubles, a tiny
// wheel delta and a long key code with r set.
TEST(PeerWriteMore, TypicalMessagesFitTheSendBuffer) {
    // send_peer_msg hands over an empty buffer with room for 128 bytes; input messages stay inside it.
    for (const PeerMsg& m : {PeerMsg(PeerMsg::Mm{0.123456789012345678, 0.987654321098765432}),
                             PeerMsg(PeerMsg::Md{2, -1.7976931348623157e308, 2.2250738585072014e-308}),
                             PeerMsg(PeerMsg::Wh{-123.456, 1e-300}),
                             PeerMsg(PeerMsg::Kd{"ControlLeft", true})}) {
        std::string out;
        out.reserve(128);
        const char* data = out.data();
        write_peer_msg(m, out);
        EXPECT_EQ(out.data(), data) << out;
        EXPECT_TRUE(read_peer_msg(out).ok()) << out;
    }
}

// Integer fields accept their full width, 255 for b and 4294967295 for v; the invalid rows below
// show that one more is refused.
TEST(PeerRead, IntegerEdges) {
    EXPECT_EQ(read_as<PeerMsg::Md>(R"({"t":"md","b":255,"x":0,"y":0})").b, 255);
    EXPECT_EQ(read_as<PeerMsg::Challenge>(R"({"t":"challenge","v":4294967295,"nonce":"n","salt":"s"})").v,
              4294967295u);
}

struct PeerInvalidCase {
    const char* name;
    const char* text;
};

class PeerInvalid : public testing::TestWithParam<PeerInvalidCase> {};

TEST_P(PeerInvalid, IsRejected) {
    auto r = read_peer_msg(GetParam().text);
    EXPECT_FALSE(r.ok()) << GetParam().name;
}

// r must be a real boolean, not null or 1. b takes no fraction or exponent. A double field refuses
// 1e999 as out of range. A skipped unknown key must still hold valid JSON. A lone low surrogate in
// text is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeerInvalid,
    testing::Values(
        PeerInvalidCase{"r_null", R"({"t":"kd","code":"KeyA","r":null})"},
        PeerInvalidCase{"r_number", R"({"t":"kd","code":"KeyA","r":1})"},
        PeerInvalidCase{"ok_missing", R"({"t":"result"})"},
        PeerInvalidCase{"ok_null", R"({"t":"result","ok":null})"},
        PeerInvalidCase{"proof_number", R"({"t":"result","ok":true,"proof":1})"},
        PeerInvalidCase{"code_twice", R"({"t":"kd","code":"KeyA","code":"KeyB"})"},
        PeerInvalidCase{"code_missing", R"({"t":"ku"})"},
        PeerInvalidCase{"t_twice", R"({"t":"bye","t":"bye"})"},
        PeerInvalidCase{"t_missing", R"({"reason":"x"})"},
        PeerInvalidCase{"t_MM", R"({"t":"MM","x":0,"y":0})"},
        PeerInvalidCase{"t_Mm", R"({"t":"Mm","x":0,"y":0})"},
        PeerInvalidCase{"t_number", R"({"t":3,"x":0,"y":0})"},
        PeerInvalidCase{"t_unknown", R"({"t":"move","x":0,"y":0})"},
        PeerInvalidCase{"b_256", R"({"t":"md","b":256,"x":0,"y":0})"},
        PeerInvalidCase{"b_negative", R"({"t":"md","b":-1,"x":0,"y":0})"},
        PeerInvalidCase{"b_float", R"({"t":"mu","b":1.0,"x":0,"y":0})"},
        PeerInvalidCase{"b_exponent", R"({"t":"mu","b":1e0,"x":0,"y":0})"},
        PeerInvalidCase{"b_string", R"({"t":"mu","b":"1","x":0,"y":0})"},
        PeerInvalidCase{"v_too_big", R"({"t":"challenge","v":4294967296,"nonce":"n","salt":"s"})"},
        PeerInvalidCase{"v_missing", R"({"t":"challenge","nonce":"n","salt":"s"})"},
        PeerInvalidCase{"x_null", R"({"t":"mm","x":null,"y":0})"},
        PeerInvalidCase{"x_string", R"({"t":"mm","x":"0.5","y":0})"},
        PeerInvalidCase{"y_missing", R"({"t":"mm","x":0})"},
        PeerInvalidCase{"x_out_of_range", R"({"t":"mm","x":1e999,"y":0})"},
        PeerInvalidCase{"array_form", R"(["mm",0.5,0.5])"},
        PeerInvalidCase{"trailing", R"({"t":"bye"} x)"},
        PeerInvalidCase{"bad_unknown_value", R"({"t":"bye","zz":[1,}")"},
        PeerInvalidCase{"lone_surrogate", R"({"t":"text","s":"\udfff"})"}),
    [](const testing::TestParamInfo<PeerInvalidCase>& info) { return std::string(info.param.name); });

// Missing fields are reported at the object's closing brace, and duplicates at the opening quote
// of the repeated key. An unknown tag lists the accepted names, starting with challenge.
TEST(PeerRead, ErrorTextsNameTheFault) {
    EXPECT_EQ(read_peer_msg(R"({"t":"kd","code":"a","code":"b"})").error().message(),
              "duplicate field `code` at line 1 column 22");
    EXPECT_EQ(read_peer_msg(R"({"t":"ku"})").error().message(), "missing field `code` at line 1 column 10");
    EXPECT_EQ(read_peer_msg(R"({"x":1})").error().message(), "missing field `t` at line 1 column 7");
    EXPECT_EQ(read_peer_msg(R"({"t":"MM"})").error().message().rfind("unknown variant `MM`, expected one of `challenge`", 0),
              0u);
}

}  // namespace
}  // namespace nelvora::protocol
