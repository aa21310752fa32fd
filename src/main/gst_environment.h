#pragma once
// Pointing GStreamer at a runtime shipped beside the program, before it starts.

#include <filesystem>

namespace nelvora {

// When `program_folder` holds lib/gstreamer-1.0 (a real folder, not a link), sets
// GST_PLUGIN_SYSTEM_PATH_1_0, GST_PLUGIN_PATH_1_0 and GST_REGISTRY_1_0, and GST_PLUGIN_SCANNER_1_0
// when a regular file "gst-plugin-scanner" lies beside the program. Otherwise changes nothing.
// Must run before any other thread exists: it changes the process environment.
void prepare_gst_environment(const std::filesystem::path& program_folder);

// The same for the folder of the running program file.
void prepare_gst_environment();

}  // namespace nelvora
