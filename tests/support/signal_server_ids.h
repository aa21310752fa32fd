#pragma once
// The identifiers the server hands out: device IDs (stable per device key, optionally kept in a
// file across restarts) and session IDs.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/result.h"

namespace nelvora::testsupport {

// Fills a buffer with random bytes; the server uses the system source, tests a scripted one.
using RandomFill = std::function<void(std::uint8_t* out, std::size_t n)>;

// Nine decimal digits, the first not 0.
std::string draw_device_id(const RandomFill& random);
// Sixteen lower-case hex digits.
std::string draw_session_id(const RandomFill& random);

class DeviceIds {
public:
    // An empty path keeps the map in memory only. A missing file is an empty map; a file that
    // does not read is an error, so a typo never silently hands out new IDs.
    static Result<DeviceIds> load(std::filesystem::path path);

    // The key's ID; a new key draws one that no other key has, and the map is saved at once.
    std::string id_for(const std::string& key, const RandomFill& random);

private:
    Status save() const;

    std::filesystem::path path_;
    std::map<std::string, std::string> by_key_;
    std::set<std::string> taken_;
};

}  // namespace nelvora::testsupport
