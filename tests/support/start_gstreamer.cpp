/*
 * Starts GStreamer for test programs: start_gstreamer sets up its environment, then init_gstreamer
 * initialises it and prints any failure to standard error.
 */
#include "support/start_gstreamer.h"

#include <gst/gst.h>

#include <cstdio>

#include "main/gst_environment.h"

namespace nelvora {

bool start_gstreamer() {
    prepare_gst_environment();
    return init_gstreamer();
}

bool init_gstreamer() {
    GError* error = nullptr;
    if (gst_init_check(nullptr, nullptr, &error)) return true;
    std::fprintf(stderr, "GStreamer could not start: %s\n", error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    return false;
}

}  // namespace nelvora
