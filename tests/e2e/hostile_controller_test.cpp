// A headless test-source host against a controller that breaks the rules: garbage and early
// input on "control", unsafe and inconsistent "files" messages, wrong or missing proofs, and
// sessions that never prove. The host lets nobody in without a proof, writes only inside its
// inbox, answers each transfer once and keeps serving well-behaved controllers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/e2e_setup.h"
#include "e2e/output_lines.h"

using namespace nelvora::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string joined_clipped(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line.substr(0, 300) + "\n";
    return text;
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string regex_escaped(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// Every path below `root`, relative to it.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> paths;
    if (!fs::exists(root)) return paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) paths.insert(fs::relative(entry.path(), root));
    return paths;
}

std::string file_content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Outcome {
    std::optional<int> code;
    std::vector<std::string> lines;
    std::string err;
};

// Waits for a started program's end and everything it printed.
Outcome finish(Process& p, std::chrono::milliseconds timeout) {
    Outcome run;
    run.code = p.wait_exit(timeout);
    p.wait_line("(?!x)x", 2s);  // matches nothing: returns once the output has been read to its end
    run.lines = p.lines();
    run.err = p.err();
    return run;
}

class HostileController : public testing::Test {
protected:
    void SetUp() override {
        online_ = start_online_host(dir_, host_root());
        ASSERT_FALSE(online_.id.empty()) << (online_.host ? online_.host->err() : "no server");
    }

    std::string host_root() const { return dir_.path() + "/host"; }
    fs::path inbox() const { return host_root() + "/inbox"; }
    Process& host() { return *online_.host; }

    // A hostile controller named `name` running `script` (one step per line) against the host.
    std::unique_ptr<Process> hostile(const std::string& name, const std::vector<std::string>& script) {
        const std::string file = dir_.path() + "/" + name + ".script";
        std::ofstream out(file, std::ios::binary);
        for (const auto& step : script) out << step << "\n";
        out.close();
        return std::make_unique<Process>(
            std::vector<std::string>{hostile_controller_bin(), "--server", online_.url, "--connect", online_.id,
                                     "--password", online_.password, "--script", file},
            private_env(dir_.path() + "/" + name));
    }

    // Runs it to its end; every message of the script must have left.
    Outcome run_hostile(const std::string& name, const std::vector<std::string>& script,
                        std::chrono::milliseconds timeout = 60s) {
        auto p = hostile(name, script);
        return finish_hostile(*p, timeout);
    }

    static Outcome finish_hostile(Process& p, std::chrono::milliseconds timeout) {
        auto run = finish(p, timeout);
        EXPECT_TRUE(starting_with(run.lines, "send-error").empty()) << joined_clipped(run.lines);
        return run;
    }

    // The scripted test client: proves, streams, sends its input burst.
    std::unique_ptr<Process> good_controller(const std::string& name) {
        return std::make_unique<Process>(
            std::vector<std::string>{nelvora_bin(), "--test-connect", online_.id, "--password", online_.password,
                                     "--server", online_.url, "--timeout", "40"},
            private_env(dir_.path() + "/" + name));
    }

    void expect_good_controller_served(const std::string& name) {
        auto client = good_controller(name);
        auto run = finish(*client, 50s);
        EXPECT_EQ(run.code, 0) << joined_clipped(run.lines) << run.err;
        EXPECT_EQ(starting_with(run.lines, "TEST OK ").size(), 1u) << joined_clipped(run.lines);
    }

    // A controller that proves itself and streams for `seconds`: the capture runs meanwhile, so
    // input that slipped past the access check would reach the injector.
    std::unique_ptr<Process> streaming_controller(const std::string& name, int seconds) {
        return std::make_unique<Process>(
            std::vector<std::string>{stream_probe_bin(), "--connect", online_.id, "--password", online_.password,
                                     "--server", online_.url, "--warmup", "0",
                                     "--seconds", std::to_string(seconds * test_slowdown()),
                                     "--timeout", std::to_string(60 * test_slowdown())},
            private_env(dir_.path() + "/" + name));
    }

    static void expect_still_streaming(Process& probe) {
        EXPECT_EQ(probe.wait_exit(0ms), std::nullopt) << joined_clipped(probe.lines()) << probe.err();
        EXPECT_TRUE(starting_with(probe.lines(), "probe stream ").empty()) << "its window ended too early";
    }

    static void expect_streamed_throughout(Process& probe) {
        auto run = finish(probe, 40s);
        EXPECT_EQ(run.code, 0) << joined_clipped(run.lines) << run.err;
        auto stream = starting_with(run.lines, "probe stream frames=");
        ASSERT_EQ(stream.size(), 1u) << joined_clipped(run.lines);
        // About 30 frames a second for 15 seconds; fewer in the slow sanitizer builds.
        EXPECT_GT(std::stoi(stream[0].substr(std::string("probe stream frames=").size())), 100 / test_slowdown())
            << "video went on throughout";
    }

    void expect_host_up() { EXPECT_EQ(host().wait_exit(0ms), std::nullopt) << host().err(); }

    TempDir dir_;
    OnlineHost online_;
};

// Texts no reader takes, and texts that read but are no input; none may change a session.
std::vector<std::string> garbage_steps() {
    std::vector<std::string> steps = {
        "control-raw not json",
        "control-raw {",
        "control-raw []",
        "control-raw null",
        "control-raw 42",
        R"(control-raw {"t":"mm","x":"0.25","y":0.75})",      // wrong type
        R"(control-raw {"t":"mm","x":0.25})",                 // missing field
        R"(control-raw {"t":"md","b":256,"x":0.25,"y":0.75})",  // out of range
        R"(control-raw {"t":"MM","x":0.25,"y":0.75})",        // tags are exact
        R"(control-raw {"t":"warp","x":0.25,"y":0.75})",      // unknown tag
        R"(control-raw {"t":"mm","x":0.25,"y":0.75,"x":0.5})",  // a field twice
        R"(control-raw {"t":"auth","proof":null})",
        R"(control-raw {"t":"challenge","v":1,"nonce":"AAAA","salt":"AAAA"})",
        R"(control-raw {"t":"result","ok":true,"proof":"AAAA"})",
        // Invalid UTF-8 inside a string, and an encoded UTF-16 surrogate.
        "control-hex " + hex("{\"t\":\"text\",\"s\":\"\xff\xfe\"}"),
        "control-hex " + hex("{\"t\":\"text\",\"s\":\"\xed\xa0\x80\"}"),
        // Valid input, but as a binary message: "control" carries texts only.
        "control-bin " + hex(R"({"t":"mm","x":0.25,"y":0.75})"),
        // Nesting far past any sane depth, alone and as the member of an object.
        "control-raw " + std::string(30000, '[') + std::string(30000, ']'),
        R"(control-raw {"t":"warp","deep":)" + std::string(30000, '[') + std::string(30000, ']') + "}",
        // As large as the channel lets a message be (64 KiB), and not JSON.
        "control-fill 65536 #",
    };
    return steps;
}

}  // namespace

TEST_F(HostileController, MalformedOversizeAndEarlyControlTextsChangeNothingAndOthersAreStillServed) {
    std::vector<std::string> script = garbage_steps();
    // Input before the proof, each kind once: none of it may reach the injector.
    for (const char* early : {R"({"t":"mm","x":0.25,"y":0.75})", R"({"t":"md","b":0,"x":0.25,"y":0.75})",
                              R"({"t":"kd","code":"KeyQ"})", R"({"t":"text","s":"before the proof"})",
                              R"({"t":"act","a":"home"})"}) {
        script.push_back(std::string("control-raw ") + early);
    }
    // An oversize proof is a wrong proof like any other, and only one.
    script.push_back(R"(control-fill 65536 {"t":"auth","proof":"#"})");
    script.push_back("expect ^control .*\"reason\":\"wrong-password\"");
    script.push_back("auth right");
    script.push_back("expect ^host-proof ok$");
    script.push_back("expect ^first-frame$");
    for (auto& step : garbage_steps()) script.push_back(step);
    script.push_back(R"(control-raw {"t":"auth","proof":"AAAA"})");  // no second look once in
    script.push_back(R"(control-raw {"t":"mm","x":0.125,"y":0.875})");
    script.push_back(R"(control-fill 60000 {"t":"kd","code":"KeyZ","pad":"#"})");
    script.push_back("wait 1000");
    script.push_back("bye");
    script.push_back("expect 10000 ^closed$");

    // A well-behaved controller streams all the while.
    auto probe = streaming_controller("streaming", 15);
    ASSERT_TRUE(probe->wait_line("^probe window-start", 30s)) << joined_clipped(probe->lines()) << probe->err();
    auto bad = hostile("bad", script);
    ASSERT_TRUE(bad->wait_line("^host-proof ok$", 40s)) << joined_clipped(bad->lines()) << bad->err();
    expect_still_streaming(*probe);  // so the early input met a running capture

    auto run = finish_hostile(*bad, 40s);
    EXPECT_EQ(run.code, 0) << joined_clipped(run.lines) << run.err;
    EXPECT_EQ(starting_with(run.lines, "control {\"t\":\"result\"").size(), 2u)
        << "one answer to the oversize proof, one to the right one:\n" << joined_clipped(run.lines);
    expect_streamed_throughout(*probe);

    // After all that, a new controller gets in and its input shows.
    expect_good_controller_served("good");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(host().wait_line(R"(^session: \S+ disconnected$)", 5s));
    // Exactly the valid input after the proof, from both controllers, in whatever interleaving.
    auto input = host().lines_starting("INPUT ", 7, 3s);
    std::vector<std::string> expected = {
        R"(INPUT {"t":"mm","x":0.125,"y":0.875})",   R"(INPUT {"t":"kd","code":"KeyZ"})",
        R"(INPUT {"t":"mm","x":0.5,"y":0.5})",       R"(INPUT {"t":"md","b":0,"x":0.5,"y":0.5})",
        R"(INPUT {"t":"mu","b":0,"x":0.5,"y":0.5})", R"(INPUT {"t":"kd","code":"KeyA"})",
        R"(INPUT {"t":"ku","code":"KeyA"})",
    };
    std::sort(input.begin(), input.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(input, expected);
    expect_host_up();
}

TEST_F(HostileController, WithoutARightProofNothingGetsThrough) {
    // Input, a whole file transfer and a wait for video: once without any proof, once after a wrong one.
    const std::vector<std::string> attempt = {
        R"(control-raw {"t":"mm","x":0.25,"y":0.75})",
        R"(control-raw {"t":"kd","code":"KeyQ"})",
        R"(files-raw {"t":"dir","path":"unproven-dir"})",
        R"(files-raw {"t":"file","path":"unproven.txt","size":5})",
        "files-data 5",
        R"(files-raw {"t":"end"})",
        R"(files-raw {"t":"done"})",
        "wait 4000",
        "frames",
    };
    std::vector<std::string> wrong = {"auth wrong", "expect ^control .*\"reason\":\"wrong-password\""};
    wrong.insert(wrong.end(), attempt.begin(), attempt.end());
    std::vector<std::string> none = {"auth none"};
    none.insert(none.end(), attempt.begin(), attempt.end());

    // Another controller streams meanwhile, so the capture runs.
    auto probe = streaming_controller("streaming", 15);
    ASSERT_TRUE(probe->wait_line("^probe window-start", 30s)) << joined_clipped(probe->lines()) << probe->err();
    auto never = hostile("never", none);
    auto wrongly = hostile("wrong", wrong);

    for (auto* p : {never.get(), wrongly.get()}) {
        auto run = finish_hostile(*p, 60s);
        EXPECT_EQ(run.code, 0) << joined_clipped(run.lines) << run.err;
        EXPECT_TRUE(starting_with(run.lines, "files").empty()) << "nothing on \"files\" before the proof:\n"
                                                              << joined_clipped(run.lines);
        EXPECT_EQ(starting_with(run.lines, "frames "), std::vector<std::string>{"frames 0"})
            << "no video, though the capture runs for another controller:\n" << joined_clipped(run.lines);
        EXPECT_TRUE(starting_with(run.lines, "first-frame").empty());
        // Before the proof the host says only its challenge, and answers proofs.
        for (const auto& line : starting_with(run.lines, "control ")) {
            EXPECT_TRUE(line.starts_with(R"(control {"t":"challenge",)") ||
                        line == R"(control {"t":"result","ok":false,"reason":"wrong-password"})")
                << line;
        }
    }
    expect_still_streaming(*probe);
    EXPECT_TRUE(starting_with(host().lines(), "INPUT ").empty()) << joined_clipped(host().lines());
    EXPECT_EQ(starting_with(host().lines(), "session: ").size(), 1u) << "only the streaming controller is in:\n"
                                                                    << joined_clipped(host().lines());
    EXPECT_FALSE(fs::exists(inbox())) << "nothing written before a proof";

    expect_streamed_throughout(*probe);

    // The same host lets a controller with the password in, with video and input.
    expect_good_controller_served("good");
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(host().wait_line(R"(^session: \S+ disconnected$)", 5s));
    EXPECT_EQ(host().lines_starting("INPUT ", 5, 3s).size(), 5u) << joined_clipped(host().lines());
    expect_host_up();
}

namespace {

// One transfer of the hostile script and the one answer the host owes it.
struct TransferCase {
    const char* what;
    std::vector<std::string> steps;  // up to, not including, the closing done
    std::string answer;              // regex for the single "files" line this transfer gets
};

std::string file_msg(const std::string& path, std::size_t size) {
    return R"(files-raw {"t":"file","path":")" + path + R"(","size":)" + std::to_string(size) + "}";
}

// A file message whose path the host must refuse: the bytes and end that follow change nothing.
TransferCase refused(const char* what, const std::string& json_path, const std::string& shown_path) {
    return {what,
            {file_msg(json_path, 3), "files-data 3", R"(files-raw {"t":"end"})"},
            R"(^files \{"t":"error","msg":"unsafe path refused: )" + regex_escaped(shown_path) + R"("\}$)"};
}

std::string repeated(const std::string& part, int count) {
    std::string path;
    for (int i = 0; i < count; ++i) path += part + "/";
    return path;
}

std::string saved(int files) { return R"(^files \{"t":"saved","dir":".*","files":)" + std::to_string(files) + R"(\}$)"; }

}  // namespace

TEST_F(HostileController, UnsafeOrInconsistentFileMessagesStayInsideTheInboxAndEachTransferIsAnsweredOnce) {
    const std::string outside = dir_.path() + "/escape-absolute.txt";
    const std::string name255(251, 'n'), name256(252, 'n');
    const std::vector<TransferCase> cases = {
        refused("parent", "../escape-parent.txt", "../escape-parent.txt"),
        refused("parent below a folder", "sub/../../escape-inner.txt", "sub/../../escape-inner.txt"),
        refused("absolute", outside, outside),
        refused("backslash", R"(..\\escape-backslash.txt)", R"(..\\escape-backslash.txt)"),
        refused("colon", "C:escape-colon.txt", "C:escape-colon.txt"),
        refused("NUL", R"(escape\u0000nul.txt)", R"(escape\u0000nul.txt)"),
        refused("65 parts", repeated("p", 64) + "escape-65.txt", repeated("p", 64) + "escape-65.txt"),
        refused("256-byte name", name256 + ".txt", name256 + ".txt"),
        refused("empty part", "a//escape-empty.txt", "a//escape-empty.txt"),
        refused("dot part", "./escape-dot.txt", "./escape-dot.txt"),
        {"folder with a parent part", {R"(files-raw {"t":"dir","path":"../escape-dir"})"},
         R"(^files \{"t":"error","msg":"unsafe path refused: \.\./escape-dir"\}$)"},
        {"a saved file, then a refused path: one answer, the refusal",
         {file_msg("kept.txt", 4), "files-data 4", R"(files-raw {"t":"end"})", file_msg("../escape-late.txt", 1),
          "files-data 1", R"(files-raw {"t":"end"})"},
         R"(^files \{"t":"error","msg":"unsafe path refused: \.\./escape-late\.txt"\}$)"},
        {"64 parts are accepted", {file_msg(repeated("q", 63) + "deep.txt", 2), "files-data 2", R"(files-raw {"t":"end"})"},
         saved(1)},
        {"a 255-byte name is accepted", {file_msg(name255 + ".txt", 2), "files-data 2", R"(files-raw {"t":"end"})"},
         saved(1)},
        {"chunks without a file", {"files-data 500", "files-data 16384"}, saved(0)},
        {"more bytes than announced", {file_msg("big.txt", 10), "files-data 15", "files-data 7", R"(files-raw {"t":"end"})"},
         saved(1)},
        {"a message the reader refuses", {R"(files-raw {"t":"file","path":"x.txt"})", R"(files-raw {"t":"File"})",
                                          "files-raw not json"},
         saved(0)},
    };

    std::vector<std::string> script = {"auth right", "expect ^host-proof ok$"};
    std::vector<std::string> answers;
    for (const auto& c : cases) {
        script.insert(script.end(), c.steps.begin(), c.steps.end());
        script.push_back(R"(files-raw {"t":"done"})");
        answers.push_back(c.answer);
        // The next transfer starts after this one's answer, so each answer belongs to one transfer.
        script.push_back("expect ^files ");
    }
    // A second sender on the same channel, interleaved with the first: the second file closes the
    // first one uncounted and unkept (it never reached its end), and each done gets its own answer.
    for (const char* step : {R"(files-raw {"t":"file","path":"first.txt","size":4})", "files-data 4",
                             R"(files-raw {"t":"file","path":"second.txt","size":4})", "files-data 4",
                             R"(files-raw {"t":"end"})", R"(files-raw {"t":"end"})", R"(files-raw {"t":"done"})",
                             R"(files-raw {"t":"done"})"}) {
        script.push_back(step);
    }
    answers.push_back(saved(1));
    answers.push_back(saved(0));
    // After all of it, a plain transfer still works.
    for (const std::string& step : {file_msg("final.txt", 5), std::string("files-data 5"),
                                    std::string(R"(files-raw {"t":"end"})"), std::string(R"(files-raw {"t":"done"})")}) {
        script.push_back(step);
    }
    answers.push_back(saved(1));
    script.push_back("wait 1500");  // room for any answer too many

    const auto before = tree(dir_.path());
    auto run = run_hostile("files", script, 90s);
    EXPECT_EQ(run.code, 0) << joined_clipped(run.lines) << run.err;

    const auto replies = starting_with(run.lines, "files ");
    ASSERT_EQ(replies.size(), answers.size()) << "one answer per transfer:\n" << joined_clipped(replies);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const char* what = i < cases.size() ? cases[i].what : "interleaved or final";
        EXPECT_TRUE(std::regex_search(replies[i], std::regex(answers[i]))) << what << ": " << replies[i];
    }

    // Nothing new anywhere in the test's tree but below the inbox and the controller's own folder.
    for (const auto& path : tree(dir_.path())) {
        if (before.count(path) || path.starts_with("host/inbox") || path.starts_with("files")) continue;
        ADD_FAILURE() << "written outside the inbox: " << path;
    }
    const std::set<std::string> files_in_inbox = [&] {
        std::set<std::string> files;
        for (const auto& path : tree(inbox())) {
            if (fs::is_regular_file(inbox() / path)) files.insert(path);
        }
        return files;
    }();
    const std::set<std::string> expected = {
        "kept.txt", repeated("q", 63) + "deep.txt", name255 + ".txt", "big.txt", "second.txt", "final.txt"};
    EXPECT_EQ(files_in_inbox, expected);
    EXPECT_EQ(file_content(inbox() / "big.txt"), std::string(10, 'd')) << "bytes beyond the size are dropped";
    EXPECT_EQ(file_content(inbox() / "final.txt"), std::string(5, 'd'));
    expect_host_up();
}

TEST_F(HostileController, EightWrongProofsAcrossSessionsLockOutEvenARightProof) {
    const std::string wrong_password = "expect ^control .*\"reason\":\"wrong-password\"";
    const std::vector<std::string> three_wrong = {"auth wrong", wrong_password, "auth wrong", wrong_password,
                                                  "auth wrong", "expect ^control .*\"reason\":\"too-many-tries\"",
                                                  "expect 10000 ^closed$"};
    for (const char* name : {"first", "second"}) {
        auto run = run_hostile(name, three_wrong);
        EXPECT_EQ(run.code, 0) << name << "\n" << joined_clipped(run.lines) << run.err;
    }
    // Two more make eight within the window: from then on even the right proof is refused.
    auto run = run_hostile("third", {"auth wrong", wrong_password, "auth wrong", wrong_password, "auth right",
                                     "expect ^control .*\"reason\":\"locked\"", "expect 10000 ^closed$"});
    EXPECT_EQ(run.code, 0) << joined_clipped(run.lines) << run.err;
    EXPECT_TRUE(starting_with(run.lines, "host-proof").empty()) << joined_clipped(run.lines);

    // A new session, a right proof at once, and the program's own controller: all locked out.
    run = run_hostile("fourth", {"auth right", "expect ^control .*\"reason\":\"locked\""});
    EXPECT_EQ(run.code, 0) << joined_clipped(run.lines) << run.err;
    auto client = good_controller("good");
    auto good = finish(*client, 50s);
    EXPECT_EQ(good.code, 3) << joined_clipped(good.lines);
    EXPECT_EQ(starting_with(good.lines, "TEST FAIL closed: Too many wrong passwords.").size(), 1u) << joined_clipped(good.lines);

    EXPECT_TRUE(starting_with(host().lines(), "session: ").empty()) << joined_clipped(host().lines());
    expect_host_up();
}

// Sessions that negotiate and never prove hold all four slots until the host ends them.
class HostileControllerSlow : public HostileController {};

TEST_F(HostileControllerSlow, FourSessionsSquattingInTheHandshakeHoldEverySlotUntilTheHostEndsThemAtTwoMinutes) {
    const auto started = Clock::now();
    std::vector<std::unique_ptr<Process>> squatters;
    for (int i = 0; i < 4; ++i) {
        squatters.push_back(hostile("squatter" + std::to_string(i), {"auth none", "expect 150000 ^closed$"}));
    }
    for (auto& s : squatters) ASSERT_TRUE(s->wait_line("^control-open$", 40s)) << joined_clipped(s->lines()) << s->err();

    // Every slot is taken: the program's own controller, with the right password, is turned away.
    auto refused = good_controller("refused");
    auto turned_away = finish(*refused, 40s);
    EXPECT_EQ(turned_away.code, 3) << joined_clipped(turned_away.lines);
    EXPECT_EQ(turned_away.lines, std::vector<std::string>{"TEST FAIL closed: The other device hung up."});

    for (auto& s : squatters) {
        auto run = finish_hostile(*s, 150s);
        const auto ended_after = Clock::now() - started;
        EXPECT_EQ(run.code, 0) << joined_clipped(run.lines) << run.err;
        EXPECT_GT(ended_after, 120s) << "ended before the handshake's two minutes";
        EXPECT_LT(ended_after, 140s);
        EXPECT_TRUE(starting_with(run.lines, "first-frame").empty());
    }
    EXPECT_TRUE(starting_with(host().lines(), "session: ").empty()) << joined_clipped(host().lines());

    // The slots are free again.
    expect_good_controller_served("good");
    expect_host_up();
}
