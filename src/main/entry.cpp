// The process entry: answers --help and --version, starts GStreamer, then runs one front end.

#include <gst/gst.h>

#include <cstdio>
#include <iostream>

#include "engine/engine.h"
#include "main/command_line.h"
#include "main/gst_environment.h"
#include "main/headless_loop.h"

namespace {

bool start_gstreamer() {
    GError* error = nullptr;
    if (gst_init_check(nullptr, nullptr, &error)) return true;
    std::fprintf(stderr, "GStreamer could not start: %s\n", error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nelvora;
    const Args args(argv + 1, argv + argc);

    if (auto code = answer_at_once(args, std::cout)) return *code;

    // Before GStreamer, and before any thread exists: this changes the environment.
    prepare_gst_environment();
    if (!start_gstreamer()) return 1;

    const RunChoice run = choose_run(args);
    switch (run.mode) {
        case Mode::SelfTest:
            std::fprintf(stderr, "selftest: not available in this build\n");
            return 2;
        case Mode::TestConnect:
            std::fprintf(stderr, "test-connect: not available in this build\n");
            return 4;
        case Mode::Headless: {
            // The handle lives until the loop returns, so the engine's command queue stays open.
            EngineHandle handle = start_engine(run.engine);
            int code = headless_loop(handle.events, std::cout);
            if (code != 0) std::fprintf(stderr, "headless: the engine stopped\n");
            return code;
        }
        case Mode::Window:
            std::fprintf(stderr, "could not open the window: %s\n", "this build has no window yet");
            return 1;
        case Mode::Help:
        case Mode::Version:
            break;  // answered above
    }
    return 0;
}
