/*
 * Parses the argument list into a RunChoice: which mode to run, the engine options, and the
 * settings of a test connection or a direct connection. answer_at_once answers help and version
 * before anything else starts. Flags are matched as whole arguments anywhere in the list, and a
 * flag's value is the argument right after its first occurrence.
 */
#include "main/command_line.h"

#include <algorithm>
#include <limits>
#include <ostream>

#include "core/version.h"

namespace nelvora {

bool has_flag(const Args& args, std::string_view option) {
    return std::find(args.begin(), args.end(), option) != args.end();
}

std::optional<std::string> flag_value(const Args& args, std::string_view option) {
    auto it = std::find(args.begin(), args.end(), option);
    // The next argument is taken even if it is itself a flag; a flag at the very end has no value.
    if (it == args.end() || std::next(it) == args.end()) return std::nullopt;
    return *std::next(it);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    // One leading '+' is allowed. A sign alone, '-', spaces or any other non-digit are refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = std::uint64_t(c - '0');
        // Refuses the digit that would pass the maximum. For "18446744073709551616" the last step
        // compares 1844674407370955161 with (max - 6) / 10 = 1844674407370955160 and fails, while
        // a final 5 still passes.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string_view usage_text() {
    return "Nelvora - lightweight remote desktop\n"
           "\n"
           "Usage: nelvora [options]\n"
           "\n"
           "  (no options)          open the window\n"
           "  --headless            host only, no window; prints the ID and password\n"
           "  --connect <id>        open the window and connect to that ID straight away\n"
           "  --password <pw>       password to use with --connect\n"
           "  --server <url>        signalling server for this run (ws:// or wss://)\n"
           "  --version             print the version\n";
}

EngineOptions engine_options(const Args& args) {
    EngineOptions options;
    options.server_override = flag_value(args, "--server");
    options.test_source = has_flag(args, "--test-source");
    // A --test-connect with no value after it does not make the run windowless.
    options.no_window = has_flag(args, "--headless") || flag_value(args, "--test-connect").has_value();
    return options;
}

RunChoice choose_run(const Args& args) {
    RunChoice run;
    // Modes are checked in a fixed order, so --help wins over every other flag and --version over
    // all but help.
    if (has_flag(args, "--help") || has_flag(args, "-h")) {
        run.mode = Mode::Help;
        return run;
    }
    if (has_flag(args, "--version")) {
        run.mode = Mode::Version;
        return run;
    }
    // The self-test reads nothing else of the command line.
    if (has_flag(args, "--selftest")) {
        run.mode = Mode::SelfTest;
        return run;
    }

    run.engine = engine_options(args);
    if (auto id = flag_value(args, "--test-connect")) {
        run.mode = Mode::TestConnect;
        run.test.id = std::move(*id);
        if (auto timeout = flag_value(args, "--timeout")) {
            // An unparsable timeout falls back to the default; an absent one leaves the field as
            // it was.
            run.test.timeout_secs = parse_u64(*timeout).value_or(DEFAULT_TEST_TIMEOUT_SECS);
        }
        run.test.password = flag_value(args, "--password").value_or("");
        run.test.send_path = flag_value(args, "--send");
        // Input is sent unless --no-input is given.
        run.test.send_input = !has_flag(args, "--no-input");
        return run;
    }
    if (has_flag(args, "--headless")) {
        run.mode = Mode::Headless;
        return run;
    }
    run.mode = Mode::Window;
    if (auto id = flag_value(args, "--connect")) {
        // The password stays absent when not given, unlike the test connection's empty string.
        run.start = StartPair{std::move(*id), flag_value(args, "--password")};
    }
    return run;
}

// Returns 0 after writing help or the version, and nothing for any other mode, which leaves the
// run to the caller.
std::optional<int> answer_at_once(const Args& args, std::ostream& out) {
    switch (choose_run(args).mode) {
        case Mode::Help:
            out << usage_text();
            break;
        case Mode::Version:
            out << VERSION << '\n';
            break;
        default:
            return std::nullopt;
    }
    out.flush();
    return 0;
}

}  // namespace nelvora
