#pragma once
// GStreamer start-up for the test programs that build peers of their own.

namespace nelvora {

// Points GStreamer at the program's plug-in folder and registry, then initialises it; on failure
// says why on standard error and returns false.
bool start_gstreamer();

// The second half of start_gstreamer, for a program that points GStreamer at its folders itself
// (prepare_gst_environment) and starts threads in between.
bool init_gstreamer();

}  // namespace nelvora
