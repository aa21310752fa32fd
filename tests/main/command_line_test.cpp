/*
 * Tests the command-line handling. choose_run maps the argument list to a mode, engine options, an
 * optional window start pair and test-connect settings, and answer_at_once prints help or the
 * version for the modes that end at once. Modes rank help first, then version, self-test,
 * test-connect and headless, with the window as the fallback. Flags match only exactly and
 * case-sensitively. Values come from flag_value, which takes the argument after a flag's first
 * occurrence, and numbers come from parse_u64.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "main/command_line.h"

using namespace nelvora;

namespace {

// Fields left out default to no server override and both switches off, so each row sets only what
// differs.
struct ChoiceCase {
    const char* name;
    Args args;
    Mode mode;
    std::optional<std::string> server = std::nullopt;
    bool no_window = false;
    bool test_source = false;
};

class ChooseRun : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseRun, PicksTheModeAndEngineOptions) {
    const ChoiceCase& c = GetParam();
    RunChoice run = choose_run(c.args);
    EXPECT_EQ(run.mode, c.mode);
    EXPECT_EQ(run.engine.server_override, c.server);
    EXPECT_EQ(run.engine.no_window, c.no_window);
    EXPECT_EQ(run.engine.test_source, c.test_source);
}

// A flag that needs a value counts only when one follows it, so --test-connect or --server as the
// last argument is ignored. --server takes the next argument even when that looks like a flag, and
// an empty value is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooseRun,
    testing::Values(
        ChoiceCase{"Nothing", {}, Mode::Window},
        ChoiceCase{"HelpBeatsVersion", {"--version", "--help"}, Mode::Help},
        ChoiceCase{"ShortHelpBeatsVersion", {"--version", "-h"}, Mode::Help},
        ChoiceCase{"ShortHelpAnywhere", {"--headless", "--server", "ws://x", "-h"}, Mode::Help},
        ChoiceCase{"Version", {"--headless", "--version"}, Mode::Version},
        ChoiceCase{"SelfTestBeatsHeadless", {"--headless", "--selftest", "--test-connect", "1"}, Mode::SelfTest},
        ChoiceCase{"TestConnectLastIsAbsent", {"--headless", "--test-connect"}, Mode::Headless, std::nullopt, true},
        ChoiceCase{"TestConnectBeatsHeadless", {"--test-connect", "123", "--headless"}, Mode::TestConnect,
                   std::nullopt, true},
        ChoiceCase{"TestConnectAloneSetsNoWindow", {"--test-connect", "123", "--test-source"}, Mode::TestConnect,
                   std::nullopt, true, true},
        ChoiceCase{"ServerSwallowsTheNextArgument", {"--server", "--headless"}, Mode::Headless, "--headless", true},
        ChoiceCase{"EmptyServerIsKept", {"--server", ""}, Mode::Window, ""},
        ChoiceCase{"ServerLastIsAbsent", {"--headless", "--server"}, Mode::Headless, std::nullopt, true},
        ChoiceCase{"OptionsAreCaseSensitive", {"--HEADLESS", "--headless=1", "-H"}, Mode::Window},
        ChoiceCase{"UnknownArgumentsIgnored", {"bogus", "--test-source", "x"}, Mode::Window, std::nullopt, false,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChooseRun, WindowStartPair) {
    struct Case {
        Args args;
        std::optional<StartPair> start;
    };
    // The first --connect wins, so 999 is ignored, and --password counts only alongside a
    // --connect that has a value. In the last row, --connect takes --password as the id, and the
    // first --password, at index 1, takes the next --password as the password.
    const Case cases[] = {
        {{"--connect", "123 456", "--connect", "999", "--password", "pw"}, StartPair{"123 456", "pw"}},
        {{"--password", "pw"}, std::nullopt},  // ignored without --connect
        {{"--password", "pw", "--connect"}, std::nullopt},
        {{"--connect", "1", "--password"}, StartPair{"1", std::nullopt}},
        {{"--connect", "--password", "--password", "x"}, StartPair{"--password", "--password"}},
    };
    for (const Case& c : cases) {
        RunChoice run = choose_run(c.args);
        ASSERT_EQ(run.mode, Mode::Window);
        ASSERT_EQ(run.start.has_value(), c.start.has_value()) << c.args.size();
        if (c.start) {
            EXPECT_EQ(run.start->id, c.start->id);
            EXPECT_EQ(run.start->password, c.start->password);
        }
    }
}

TEST(ChooseRun, TestConnectValues) {
    struct Case {
        Args extra;
        std::uint64_t timeout;
        std::string password;
        std::optional<std::string> send;
        bool send_input;
    };
    // The timeout falls back to 40 when it is missing, has no value or is not a plain decimal, so
    // 15s and -1 give 40 while +15 and 0 are used. Only the first --timeout counts, which gives 7.
    const Case cases[] = {
        {{}, 40, "", std::nullopt, true},
        {{"--timeout", "+15"}, 15, "", std::nullopt, true},
        {{"--timeout", "15s"}, 40, "", std::nullopt, true},
        {{"--timeout", "-1"}, 40, "", std::nullopt, true},
        {{"--timeout", "0"}, 0, "", std::nullopt, true},
        {{"--timeout"}, 40, "", std::nullopt, true},
        {{"--timeout", "7", "--timeout", "9"}, 7, "", std::nullopt, true},
        {{"--password", "secret", "--send", "/tmp/a b", "--no-input"}, 40, "secret", "/tmp/a b", false},
        {{"--send"}, 40, "", std::nullopt, true},
    };
    for (const Case& c : cases) {
        Args args = {"--test-connect", "42 42"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunChoice run = choose_run(args);
        ASSERT_EQ(run.mode, Mode::TestConnect);
        EXPECT_EQ(run.test.id, "42 42");
        EXPECT_EQ(run.test.timeout_secs, c.timeout) << args.back();
        EXPECT_EQ(run.test.password, c.password);
        EXPECT_EQ(run.test.send_path, c.send);
        EXPECT_EQ(run.test.send_input, c.send_input);
    }
}

TEST(FlagValue, TakesTheArgumentAfterTheFirstOccurrence) {
    EXPECT_EQ(flag_value({"--a", "1", "--a", "2"}, "--a"), "1");
    EXPECT_EQ(flag_value({"--a", "", "--a", "2"}, "--a"), "");
    EXPECT_EQ(flag_value({"--a", "--b"}, "--a"), "--b");
    EXPECT_EQ(flag_value({"x", "--a"}, "--a"), std::nullopt);
    // The first --a is at index 0, so its value is the second --a, not 2.
    EXPECT_EQ(flag_value({"--a", "--a", "2"}, "--a"), "--a");
    // The first occurrence is last: a later one is not looked for, and there is none anyway.
    EXPECT_EQ(flag_value({"--b", "--a"}, "--a"), std::nullopt);
    EXPECT_EQ(flag_value({}, "--a"), std::nullopt);
    EXPECT_TRUE(has_flag({"x", "--a"}, "--a"));
    // has_flag matches whole arguments: neither --ab nor -a counts as --a.
    EXPECT_FALSE(has_flag({"--ab", "-a"}, "--a"));
}

TEST(ParseU64, AcceptsExactlyDecimalNumbersInRange) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    // UINT64_MAX is 18446744073709551615 and is accepted with or without a +. Any larger value,
    // including one with an extra digit, is refused instead of wrapping. Leading zeros are fine,
    // but spaces, exponents, hex and any sign other than a single leading + are not.
    const Case cases[] = {
        {"0", 0},
        {"+0", 0},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"+18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"18446744073709551620", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"184467440737095516150", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_u64(c.text), c.value) << '"' << c.text << '"';
}

TEST(AnswerAtOnce, HelpPrintsTheUsageTextByteForByte) {
    const std::string expected =
        "Nelvora - lightweight remote desktop\n"
        "\n"
        "Usage: nelvora [options]\n"
        "\n"
        "  (no options)          open the window\n"
        "  --headless            host only, no window; prints the ID and password\n"
        "  --connect <id>        open the window and connect to that ID straight away\n"
        "  --password <pw>       password to use with --connect\n"
        "  --server <url>        signalling server for this run (ws:// or wss://)\n"
        "  --version             print the version\n";
    // -h answers with help even when --version is present.
    for (const Args& args : {Args{"--help"}, Args{"-h", "--version"}}) {
        std::ostringstream out;
        EXPECT_EQ(answer_at_once(args, out), 0);
        EXPECT_EQ(out.str(), expected);
    }
}

TEST(AnswerAtOnce, VersionPrintsTheVersionLineOnly) {
    std::ostringstream out;
    // Version outranks self-test, and only the version line is written.
    EXPECT_EQ(answer_at_once({"--selftest", "--version"}, out), 0);
    EXPECT_EQ(out.str(), "0.1.2\n");
}

// For runs that carry on, answer_at_once returns no exit code and writes nothing.
TEST(AnswerAtOnce, EveryOtherRunGoesOn) {
    for (const Args& args : {Args{}, Args{"--selftest"}, Args{"--headless"}, Args{"--test-connect", "1"}}) {
        std::ostringstream out;
        EXPECT_EQ(answer_at_once(args, out), std::nullopt);
        EXPECT_EQ(out.str(), "");
    }
}

}  // namespace
