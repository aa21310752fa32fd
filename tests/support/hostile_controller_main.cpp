// A controller for tests that breaks the rules on purpose: it dials a host like any controller,
// then runs a script of steps (see hostile_script.h) given as arguments or in a file, printing
// every message it receives as a line. Exit codes: 0 the script ran to its end, 1 no challenge
// came, 2 bad usage or script, 3 an expect timed out.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "peer/peer_teardown.h"
#include "support/hostile_script.h"
#include "support/hostile_session.h"
#include "support/start_gstreamer.h"

namespace {

using namespace nelvora;
using namespace nelvora::hostile;

const char* const usage =
    "usage: nelvora-hostile-controller --server <url> --connect <id> [--password <pw>]\n"
    "                                  [--script <file>] [step ...]\n";

struct Options {
    std::string server, target, password, script;
    std::vector<std::string> steps;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string* value = a == "--server" ? &o.server
                             : a == "--connect" ? &o.target
                             : a == "--password" ? &o.password
                             : a == "--script" ? &o.script
                                               : nullptr;
        if (!value) {
            o.steps.push_back(a);
            continue;
        }
        if (i + 1 == argc) return false;
        *value = argv[++i];
    }
    return !o.server.empty() && !o.target.empty();
}

Result<std::vector<Step>> load_steps(const Options& o) {
    std::string text;
    if (!o.script.empty()) {
        std::ifstream in(o.script, std::ios::binary);
        if (!in) return Error("cannot read " + o.script);
        std::ostringstream content;
        content << in.rdbuf();
        text = content.str() + "\n";
    }
    for (const auto& step : o.steps) text += step + "\n";
    return read_script(text);
}

int run_steps(HostileSession& session, const std::vector<Step>& steps) {
    using std::chrono::milliseconds;
    for (const Step& step : steps) {
        HostileSession::note("> " + step.line);
        switch (step.kind) {
            case StepKind::AuthRight: session.send_proof(ProofKind::Right); break;
            case StepKind::AuthWrong: session.send_proof(ProofKind::Wrong); break;
            case StepKind::AuthNone: break;
            case StepKind::ControlText: session.send_control(step.payload, false); break;
            case StepKind::ControlBinary: session.send_control(step.payload, true); break;
            case StepKind::FilesText: session.send_files(step.payload, false); break;
            case StepKind::FilesBinary: session.send_files(step.payload, true); break;
            case StepKind::Wait:
                session.pump_until(std::chrono::steady_clock::now() + milliseconds(step.number));
                break;
            case StepKind::Expect:
                if (!session.expect(step.payload, milliseconds(step.number))) {
                    session.say("expect-timeout " + step.payload);
                    return 3;
                }
                break;
            case StepKind::Frames: session.say("frames " + std::to_string(session.frames())); break;
            case StepKind::Bye: session.send_bye(); break;
        }
    }
    // Whatever the last step provoked still gets printed.
    session.pump_until(std::chrono::steady_clock::now() + milliseconds(200));
    session.say("done");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fputs(usage, stderr);
        return 2;
    }
    auto steps = load_steps(options);
    if (!steps) {
        std::fprintf(stderr, "%s\n", steps.error().display().c_str());
        return 2;
    }
    if (!nelvora::start_gstreamer()) return 1;
    int code = 1;
    {
        HostileSession session(options.server, options.target, options.password);
        if (session.wait_for_challenge(std::chrono::seconds(40))) {
            code = run_steps(session, *steps);
        } else {
            session.say("FAIL no challenge");
        }
    }
    // The session's peer goes down on the teardown worker; exit handlers must not run under it.
    nelvora::wait_for_peer_teardowns(std::chrono::seconds(5));
    return code;
}
