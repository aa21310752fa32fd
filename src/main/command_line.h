#pragma once
// Reading the command line: option lookup, the usage text, and which mode a run takes.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace nelvora {

using Args = std::vector<std::string>;

// True when any argument equals `option`.
bool has_flag(const Args& args, std::string_view option);

// The argument after the first `option`, whatever it is; nothing when that one is last or absent.
std::optional<std::string> flag_value(const Args& args, std::string_view option);

// A decimal unsigned 64-bit number with at most one leading "+"; nothing for anything else.
std::optional<std::uint64_t> parse_u64(std::string_view text);

// The text "--help" prints, every line ended by a line feed.
std::string_view usage_text();

// The same for the test client, the headless loop and the window.
EngineOptions engine_options(const Args& args);

enum class Mode { Help, Version, SelfTest, TestConnect, Headless, Window };

inline constexpr std::uint64_t DEFAULT_TEST_TIMEOUT_SECS = 40;

struct TestConnectRun {
    std::string id;
    std::string password;  // empty when not given
    std::optional<std::string> send_path;
    bool send_input = true;
    std::uint64_t timeout_secs = DEFAULT_TEST_TIMEOUT_SECS;
};

// The device the window connects to once registered, as typed.
struct StartPair {
    std::string id;
    std::optional<std::string> password;
};

// What `main` is to do; only the fields of the chosen mode are filled in.
struct RunChoice {
    Mode mode = Mode::Window;
    EngineOptions engine;       // TestConnect, Headless, Window
    TestConnectRun test;        // TestConnect
    std::optional<StartPair> start;  // Window
};

RunChoice choose_run(const Args& args);

// Prints the answer to "--help" / "-h" or "--version", which need nothing started, and gives
// the exit code; nothing for every other run.
std::optional<int> answer_at_once(const Args& args, std::ostream& out);

}  // namespace nelvora
