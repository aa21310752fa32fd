#pragma once
// One update check: read the feed, apply the rules, download and verify the installer.

#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "update/update_status.h"

namespace nelvora {

// Gives nothing when the feed offers nothing newer than `VERSION`; the feed's version text when
// its verified installer now waits in the pending slot; else the error that stopped the check.
// `report` is called exactly once, with `Downloading`, just before the download starts.
Result<std::optional<std::string>> check_and_download(const std::function<void(UpdateStatus)>& report);

}  // namespace nelvora
