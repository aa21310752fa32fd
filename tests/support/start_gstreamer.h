#pragma once
// GStreamer start-up for the test programs that build peers of their own.

namespace nelvora {

// Points GStreamer at the program's plug-in folder and registry, then initialises it; on failure
// says why on standard error and returns false.
bool start_gstreamer();

}  // namespace nelvora
