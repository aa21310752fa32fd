#pragma once
// The host's receive state of one "files" channel, shared by its text and binary handlers.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "files/file_handle.h"

namespace nelvora {

// The file being written and how many more bytes it may take.
struct OpenFile {
    FileHandle file;
    std::uint64_t remaining = 0;
    std::string path;  // as received, for the report of a short file
};

struct InboxState {
    std::mutex lock;  // held for one whole message, its file I/O included
    std::optional<OpenFile> open;
    std::map<std::string, std::string> names;  // first path part as received → name chosen in the inbox
    std::uint32_t files_saved = 0;
    bool failed = false;  // every message but Done is ignored until Done
};

}  // namespace nelvora
