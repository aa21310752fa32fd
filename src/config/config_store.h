#pragma once
// Loading and saving the settings file.

#include "config/config.h"
#include "core/result.h"

namespace nelvora {

// The settings at config_path(); never fails. A missing file gives the first-start record, saved
// at once; so does a file that lacked device_key or salt, so the device keeps one identity.
// A file that exists but does not read gives the first-start record for this run and is kept:
// the first save moves it aside to "config.json.bad" before writing the new file.
Config load_config();

// Writes the record privately to "config.json.tmp" beside the settings file, then renames it
// over "config.json". On failure the old file stays as it was.
Status write_config(const Config& config);

// write_config with every failure dropped: the caller keeps its record in memory either way.
void save_config(const Config& config);

}  // namespace nelvora
