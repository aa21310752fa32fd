#pragma once
// Where this build looks for updates and whom it trusts for them. The definitions are generated
// at configure time (update_site.cpp.in); a test build gets loopback values instead.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nelvora {

// The `FEED_URLS`: the primary feed address, then the fallback.
std::vector<std::string> feed_urls();

// The `DOWNLOAD_PAGE`: where the program can be downloaded by hand.
extern const char* const DOWNLOAD_PAGE;

// The PEM bundle of the roots an update server's chain must end in; nothing when it cannot be
// located, and then no request is made at all.
std::optional<std::filesystem::path> trusted_roots_file();

// Whether a program run from a development folder refuses to update itself.
extern const bool DEVELOPMENT_BUILD_RULE;

}  // namespace nelvora
