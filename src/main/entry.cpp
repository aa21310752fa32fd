// The process entry: answers --help and --version, starts GStreamer, then runs one front end.

#include <gst/gst.h>

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "core/gst_ptr.h"
#include "engine/engine.h"
#include "files/inbox_dir.h"
#include "files/inbox_leftovers.h"
#include "main/command_line.h"
#include "main/gst_environment.h"
#include "main/headless_loop.h"
#include "main/selftest.h"
#include "main/test_connect.h"
#include "os/free_memory.h"
#include "os/stop_signals.h"
#include "peer/rsa_key_ahead.h"
#include "ui/window_run.h"

namespace {

bool start_gstreamer() {
    GError* raw = nullptr;
    if (gst_init_check(nullptr, nullptr, &raw)) return true;
    nelvora::GErrorPtr error(raw);
    std::fprintf(stderr, "GStreamer could not start: %s\n", error ? error->message : "unknown error");
    return false;
}

// Ends the process once the engine has stopped. Exit handlers would otherwise tear libraries
// (OpenSSL, curl, GStreamer) down under an engine thread that is still finishing.
[[noreturn]] void finish(int code) {
    nelvora::wait_for_engines(std::chrono::seconds(5));
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nelvora;
    const Args args(argv + 1, argv + argc);

    if (auto code = answer_at_once(args, std::cout)) return *code;

    os::limit_allocator_arenas();  // before any thread: each would get an arena of its own
    // Before GStreamer, and before any thread exists: this changes the environment.
    prepare_gst_environment();
    // The DTLS plug-in's own certificate key, searched for while GStreamer loads its registry and
    // the signalling connects: a first answer would otherwise wait for it. Never ended: the
    // front ends end the process without unwinding.
    const RsaKeyAhead key_ahead;
    if (!start_gstreamer()) return 1;

    const RunChoice run = choose_run(args);
    static StopRequest stop;  // outlives every thread that may raise it
    // The self-test is over in a moment; a signal ends it as it would any program.
    if (run.mode != Mode::SelfTest) os::watch_stop_signals(stop);
    switch (run.mode) {
        case Mode::SelfTest:
            return selftest();
        case Mode::TestConnect:
            finish(run_test_connect(run.engine, run.test, &stop));
        case Mode::Headless: {
            clear_inbox_leftovers(inbox_dir());
            // The handle lives until the loop returns, so the engine's command queue stays open.
            EngineHandle handle = start_engine(run.engine);
            int code = 0;
            {
                auto hook = stop.on_request([commands = handle.commands] { commands.send(ui_command::Stop{}); });
                code = headless_loop(handle.events, std::cout, std::cerr, shipped_updater(), HEADLESS_PASS_WAIT,
                                     &stop);
            }
            if (code != 0) std::fprintf(stderr, "headless: the engine stopped\n");
            finish(code);
        }
        case Mode::Window: {
            clear_inbox_leftovers(inbox_dir());
            std::optional<ui::StartConnect> start;
            if (run.start) start = ui::StartConnect{run.start->id, run.start->password};
            Status window = ui::run_window(start_engine(run.engine), std::move(start), &stop);
            if (!window) {
                std::fprintf(stderr, "could not open the window: %s\n", window.error().display().c_str());
                finish(1);
            }
            finish(0);
        }
        case Mode::Help:
        case Mode::Version:
            break;  // answered above
    }
    return 0;
}
