#pragma once
// Downloading an installer and checking it against the feed's digest.

#include <filesystem>
#include <string_view>

#include "core/result.h"
#include "protocol/feed.h"
#include "update/http_agent.h"

namespace nelvora {

inline constexpr const char* INSTALLER_FILE_NAME = "Nelvora-Update";

// Whether a computed digest (lower-case hex) is the feed's: white space around the feed's text
// is ignored, and so is the letter case.
bool digest_matches(std::string_view computed, std::string_view expected);

// GETs the asset into a fresh private file at `target` (mode 0700, links not followed), hashing
// each piece before writing it. A digest that differs deletes the file: "the download was
// corrupted (checksum mismatch)". A failed transfer leaves what was written.
Status download_installer(HttpAgent& agent, const protocol::Asset& asset, const std::filesystem::path& target);

}  // namespace nelvora
