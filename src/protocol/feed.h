#pragma once
// The update feed records. Read only; the publisher writes feeds.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

// The field `linux` keeps the feed's key; the GNU dialects predefine a macro of that name.
#ifdef linux
#error "protocol/feed.h needs ISO C++ (-std=c++20, not gnu++20): the macro `linux` is defined"
#endif

namespace nelvora::protocol {

// One platform's installer: where to download it and its expected SHA-256 digest (hex text).
struct Asset {
    std::string url;
    std::string sha256;
    bool operator==(const Asset&) const = default;
};

struct Feed {
    std::string version;                // the newest version, kept exactly as written
    std::optional<std::string> server;  // a signalling server URL, if any
    std::optional<Asset> linux;
    std::optional<Asset> windows;
    bool operator==(const Feed&) const = default;
};

// Reads a feed from the bytes of a response body. The error text is the reader's message with
// the line and column of the fault ("missing field `version` at line 1 column 2").
Result<Feed> read_feed(std::string_view body);

}  // namespace nelvora::protocol
