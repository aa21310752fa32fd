#pragma once
// The host's receive state of one "files" channel, shared by its text and binary handlers.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "files/name_registry.h"
#include "files/partial_file.h"

namespace nelvora {

// The file being written and how many more bytes it may take.
struct OpenFile {
    PartialFile file;
    std::uint64_t remaining = 0;
    std::string path;  // as received, for the report of a short file
    std::string first;  // the path's first part as received, when the file itself is top-level
};

struct InboxState {
    std::mutex lock;  // held for one whole message, its file I/O included
    std::optional<OpenFile> open;  // dropping it removes what it wrote
    std::map<std::string, std::string> names;  // first path part as received → name chosen in the inbox
    std::uint32_t files_saved = 0;
    bool failed = false;  // every message but Done is ignored until Done
    std::optional<std::string> short_file;  // the transfer's first file that ended short, as received
    NameRegistryRef registry = shared_name_registry();
    std::vector<ReservedName> reserved;  // the names in `names`, until Done
};

}  // namespace nelvora
