#pragma once
// The walk of the dropped paths into the items of one outgoing transfer, in sending order.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nelvora {

struct SendEntry {
    std::filesystem::path abs_path;  // where the item lies here
    std::string rel_path;            // the name the host sees: dropped name, then "/" per level
    std::uint64_t size = 0;          // a file's length when the walk saw it; 0 for a folder
    bool is_dir = false;             // only folders below which nothing was added
};

// Appends `path` and what lies below it. Only regular files and folders are sent: links are
// skipped, and so are FIFOs, sockets and devices (reading one could block the sender for
// ever). Anything that cannot be read is skipped without a word.
void collect_send_entries(const std::filesystem::path& path, const std::string& rel_path,
                          std::vector<SendEntry>& entries);

}  // namespace nelvora
