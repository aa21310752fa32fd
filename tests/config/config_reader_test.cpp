/*
 * Checks the config text format from both sides: the numbering of the keys, the random identity
 * that Config::defaults draws, render_config's exact pretty text, and what read_config and
 * read_config_text accept. A rendered config must read back equal and render to the same bytes, so
 * writer and reader are tested as a pair. The reader accepts unknown keys of any well-formed
 * shape. It rejects wrong types, duplicate known keys, numbers that are not plain unsigned 32-bit
 * integers, and any top level other than a single object. read_config_text also reports whether it
 * had to draw a missing identity.
 */
#include "config/config_reader.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "config/config.h"
#include "config/config_writer.h"

using namespace nelvora;

namespace {

// Config{} with the identity of `read`: what a text without other keys must give.
Config defaults_with_identity_of(const Config& read) {
    // Starts from Config{} rather than Config::defaults(), which would draw a new key and salt.
    // Copying the read identity makes equality test only the other fields.
    Config expected;
    expected.device_key = read.device_key;
    expected.salt = read.salt;
    return expected;
}

}  // namespace

TEST(ConfigKey, NumbersTheElevenKeysInFieldOrderAndNothingElse) {
    // The index in CONFIG_KEYS is the number config_key returns, so reordering that list renumbers
    // the keys. The lookups are exact, so a change of case or a trailing space gives nullopt.
    for (std::size_t i = 0; i < CONFIG_KEYS.size(); ++i) EXPECT_EQ(config_key(CONFIG_KEYS[i]), i);
    EXPECT_EQ(config_key("server"), 0u);
    EXPECT_EQ(config_key("capture_pipeline"), 10u);
    EXPECT_EQ(config_key("Server"), std::nullopt);
    EXPECT_EQ(config_key("server "), std::nullopt);
    EXPECT_EQ(config_key(""), std::nullopt);
}

TEST(ConfigDefaults, DrawAFreshIdentityEachTime) {
    Config a = Config::defaults();
    Config b = Config::defaults();
    // The key is 64 lowercase hex characters; the salt has the shape base64 gives 16 bytes, 22
    // characters plus "==" padding.
    EXPECT_TRUE(std::regex_match(a.device_key, std::regex("[0-9a-f]{64}"))) << a.device_key;
    EXPECT_TRUE(std::regex_match(a.salt, std::regex("[A-Za-z0-9+/]{22}=="))) << a.salt;
    // Two draws must differ, so each call takes fresh randomness.
    EXPECT_NE(a.device_key, b.device_key);
    EXPECT_NE(a.salt, b.salt);
    EXPECT_EQ(defaults_with_identity_of(a), a);  // every other field is the fixed first-start value
}

TEST(RenderConfig, WritesThePrettyFormByteForByte) {
    Config c;
    c.server = "wss://a.example/\"q\"";
    c.server_auto = "tab\there";
    c.device_key = "k\\ey";
    c.salt = "c\x01\x1f\b\f\n\r";
    c.permanent_k1 = "p";
    c.ask_before_allow = true;
    c.portal_token = std::nullopt;
    c.recent = {"123456789", "héllo"};
    c.bitrate_kbps = 4294967295u;
    c.max_fps = 0;
    c.capture_pipeline = "x264enc ! h264parse";
    const std::string expected =
        "{\n"
        "  \"server\": \"wss://a.example/\\\"q\\\"\",\n"
        "  \"server_auto\": \"tab\\there\",\n"
        "  \"device_key\": \"k\\\\ey\",\n"
        "  \"salt\": \"c\\u0001\\u001f\\b\\f\\n\\r\",\n"
        "  \"permanent_k1\": \"p\",\n"
        "  \"ask_before_allow\": true,\n"
        "  \"portal_token\": null,\n"
        "  \"recent\": [\n"
        "    \"123456789\",\n"
        "    \"héllo\"\n"
        "  ],\n"
        "  \"bitrate_kbps\": 4294967295,\n"
        "  \"max_fps\": 0,\n"
        "  \"capture_pipeline\": \"x264enc ! h264parse\"\n"
        "}";
    EXPECT_EQ(render_config(c), expected);
}

TEST(RenderConfig, FilledRecordRoundTrips) {
    Config c = Config::defaults();
    // The server holds é, a backslash and a quote so that escapes are undone on the way back.
    c.server = "ws://127.0.0.1:8080/\u00e9\\\"";
    c.server_auto = "wss://auto";
    c.permanent_k1 = "AAAA";
    c.ask_before_allow = true;
    c.portal_token = "\x7f token\x02";
    // Ten entries with a duplicate: the reader neither drops nor reorders them.
    c.recent = {"1", "2", "2", "3", "4", "5", "6", "7", "8", "9"};  // read back as it stands
    c.bitrate_kbps = 1;
    c.max_fps = 4294967295u;
    // An empty string, not null: the round trip must keep it present and empty.
    c.capture_pipeline = "";

    std::string text = render_config(c);
    auto reading = read_config_text(text);
    ASSERT_TRUE(reading) << reading.error().display();
    EXPECT_EQ(reading->config, c);
    // Both identity fields were in the text, so nothing was drawn.
    EXPECT_FALSE(reading->drew_identity);
    // Rendering what was read gives the same bytes, so the pair is a fixed point.
    EXPECT_EQ(render_config(reading->config), text);
}

namespace {

struct ReadCase {
    const char* name;
    std::string text;
    bool valid;
    // Left null for rejected texts and for cases where acceptance alone is checked.
    void (*check)(const Config& read) = nullptr;
};

}  // namespace

TEST(ReadConfig, AcceptsAndRejectsWholeTexts) {
    // Unknown keys are skipped even when repeated ("extra" appears twice), but their values must
    // still parse. Duplicates are refused only for known keys, compared after unescaping. Numbers
    // must be unsigned integers from 0 to 4294967295 in plain form, so 3000.0, 3e3, -0 and
    // 4294967296 fail. Null is allowed only for permanent_k1, portal_token and capture_pipeline.
    const ReadCase cases[] = {
        {"empty object", "{}", true, [](const Config& c) { EXPECT_EQ(c, defaults_with_identity_of(c)); }},
        {"only server", R"({"server":"wss://s"})", true,
         [](const Config& c) {
             Config expected = defaults_with_identity_of(c);
             expected.server = "wss://s";
             EXPECT_EQ(c, expected);
         }},
        {"unknown nested key", R"({"extra":{"a":[1,{"b":null}],"c":"d"},"max_fps":5,"extra":true})", true,
         [](const Config& c) { EXPECT_EQ(c.max_fps, 5u); }},
        {"unknown key with broken value", R"({"extra":[1,],"max_fps":5})", false},
        {"keys are case-sensitive", R"({"Server":"x","SERVER":"y"})", true,
         [](const Config& c) { EXPECT_EQ(c.server, ""); }},
        {"keys are matched after unescaping", R"({"ser\u0076er":"x"})", true,
         [](const Config& c) { EXPECT_EQ(c.server, "x"); }},
        {"duplicate max_fps", R"({"max_fps":30,"max_fps":30})", false},
        {"duplicate escaped key", R"({"server":"a","\u0073erver":"b"})", false},
        {"bitrate 3000.0", R"({"bitrate_kbps":3000.0})", false},
        {"bitrate 3e3", R"({"bitrate_kbps":3e3})", false},
        {"negative max_fps", R"({"max_fps":-1})", false},
        {"minus zero", R"({"max_fps":-0})", false},
        {"4294967296", R"({"bitrate_kbps":4294967296})", false},
        {"4294967295", R"({"bitrate_kbps":4294967295,"max_fps":0})", true,
         [](const Config& c) {
             EXPECT_EQ(c.bitrate_kbps, 4294967295u);
             EXPECT_EQ(c.max_fps, 0u);
         }},
        {"number as string", R"({"max_fps":"30"})", false},
        {"null server", R"({"server":null})", false},
        {"null recent", R"({"recent":null})", false},
        {"null ask_before_allow", R"({"ask_before_allow":null})", false},
        {"bool as string", R"({"ask_before_allow":"true"})", false},
        {"recent with a number", R"({"recent":["1",2]})", false},
        {"recent as a string", R"({"recent":"1"})", false},
        {"optional as a number", R"({"portal_token":5})", false},
        {"null optionals are absent", R"({"permanent_k1":null,"portal_token":null,"capture_pipeline":null})", true,
         [](const Config& c) { EXPECT_EQ(c, defaults_with_identity_of(c)); }},
        {"optionals present", R"({"permanent_k1":"k","portal_token":"","capture_pipeline":"p"})", true,
         [](const Config& c) {
             EXPECT_EQ(c.permanent_k1, "k");
             EXPECT_EQ(c.portal_token, "");
             EXPECT_EQ(c.capture_pipeline, "p");
         }},
        {"contents are not checked", R"({"device_key":"short","salt":"not base64!","max_fps":1000})", true,
         [](const Config& c) {
             EXPECT_EQ(c.device_key, "short");
             EXPECT_EQ(c.salt, "not base64!");
             EXPECT_EQ(c.max_fps, 1000u);
         }},
        {"byte-order mark", "\xEF\xBB\xBF{}", false},
        {"whitespace around", " \t\r\n{}\n\r\t ", true},
        {"trailing character", "{}x", false},
        {"trailing second object", "{} {}", false},
        {"top-level array", R"(["", ""])", false},
        {"top-level string", R"("server")", false},
        {"empty text", "", false},
        {"not JSON", "server = x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_config(c.text);
        // On a mismatch the message shows the reader's error, or "accepted" when it should have
        // failed.
        ASSERT_EQ(read.ok(), c.valid) << (read ? std::string("accepted") : read.error().display());
        // The check runs only on accepted texts.
        if (read && c.check) c.check(*read);
    }
}

TEST(ReadConfig, DrawsOnlyTheMissingIdentity) {
    auto with_both = read_config_text(R"({"device_key":"k","salt":"s"})");
    ASSERT_TRUE(with_both);
    EXPECT_FALSE(with_both->drew_identity);
    EXPECT_EQ(with_both->config.device_key, "k");
    EXPECT_EQ(with_both->config.salt, "s");

    auto without_salt = read_config_text(R"({"device_key":"k"})");
    ASSERT_TRUE(without_salt);
    // Drawing happens if either field is missing, but only the missing one is replaced; the
    // present key is kept as read.
    EXPECT_TRUE(without_salt->drew_identity);
    EXPECT_EQ(without_salt->config.device_key, "k");
    // 24 characters, the same shape as the salt Config::defaults draws.
    EXPECT_EQ(without_salt->config.salt.size(), 24u);

    auto without_key = read_config_text(R"({"salt":"s"})");
    ASSERT_TRUE(without_key);
    EXPECT_TRUE(without_key->drew_identity);
    EXPECT_EQ(without_key->config.device_key.size(), 64u);
    EXPECT_EQ(without_key->config.salt, "s");
}
