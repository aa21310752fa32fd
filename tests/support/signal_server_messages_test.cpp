/*
 * Checks the wire format in both directions: what the reader accepts and rejects, and the exact
 * bytes the writers produce, including escaping and number literals.
 */
#include "support/signal_server_messages.h"

#include <gtest/gtest.h>

namespace nelvora::testsupport {
namespace {

TEST(ClientMsgReading, TypeMayComeLastAndForeignKeysAreSkipped) {
    // "to" belongs to connect, so in a register it is an unknown key, whatever its value.
    auto msg = read_client_msg(R"({"to":5,"extra":[1,{"a":null}],"key":"k\u00e9","type":"register"})");
    ASSERT_TRUE(msg.ok()) << msg.error().display();
    ASSERT_TRUE(std::holds_alternative<Register>(*msg));
    EXPECT_EQ(std::get<Register>(*msg).key, "k\xc3\xa9");

    // An unrelated "key" inside a signal is skipped, and the data written back equals its input.
    msg = read_client_msg(R"({"type":"signal","data":{"sdp":null},"session":"s1","key":7})");
    ASSERT_TRUE(msg.ok()) << msg.error().display();
    const auto& sig = std::get<Signal>(*msg);
    EXPECT_EQ(sig.session, "s1");
    std::string data;
    write_value(data, sig.data);
    EXPECT_EQ(data, R"({"sdp":null})");

    // Surrounding whitespace, here a trailing CR LF, is accepted.
    msg = read_client_msg("{\"type\":\"bye\",\"session\":\"x\"}\r\n");
    ASSERT_TRUE(msg.ok());
    EXPECT_EQ(std::get<Bye>(*msg).session, "x");
}

TEST(ClientMsgReading, RejectsWhatTheReadingRulesForbid) {
    // In order: a number where text is needed, a repeated field, a type in the wrong case,
    // trailing text after the object, and extra bytes before it.
    for (const char* text : {
             R"({"type":"connect","to":123456789})",
             R"({"type":"connect","to":"1","to":"2"})",
             R"({"type":"Register","key":"k"})",
             R"({"type":"register","key":"k"}x)",
             "\xef\xbb\xbf{\"type\":\"bye\",\"session\":\"x\"}",
         }) {
        EXPECT_FALSE(read_client_msg(text).ok()) << text;
    }
}

TEST(ServerMsgWriting, IsCompactInWireOrderWithEscapedTexts) {
    const std::string odd = "a\"b\\c\x01\n/\xc3\xa9";
    // Quote, backslash, control byte and newline are escaped, while the slash and the non-ASCII
    // bytes pass through unchanged.
    const std::string esc = R"(a\"b\\c\u0001\n/)" "\xc3\xa9";
    EXPECT_EQ(write_bye(odd), R"({"type":"bye","session":")" + esc + R"("})");
    EXPECT_EQ(write_incoming(odd, "123456789"),
              R"({"type":"incoming","session":")" + esc + R"(","from":"123456789"})");
    EXPECT_EQ(write_session("s", "[]"), R"({"type":"session","session":"s","iceServers":[]})");
    EXPECT_EQ(write_error("offline"), R"({"type":"error","code":"offline"})");

    // The input's whitespace vanishes, while key order and the literals 4294967295 and -1.5e3
    // survive unchanged.
    auto data = json::parse(R"( {"ice": {"candidate":"c", "sdpMLineIndex":4294967295}, "n":[true,false,-1.5e3]} )");
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(write_signal("s", *data),
              R"({"type":"signal","session":"s","data":{"ice":{"candidate":"c","sdpMLineIndex":4294967295},"n":[true,false,-1.5e3]}})");
}

}  // namespace
}  // namespace nelvora::testsupport
