#pragma once
// Starting the verified installer and making way for it.

#include <string>

#include "core/result.h"

namespace nelvora {

// Starts the pending installer silently ("/VERYSILENT" "/SUPPRESSMSGBOXES" "/NORESTART") with
// NELVORA_UPDATED_TO=`version` in its environment, then ends this process with code 0 at once.
// Returns only when nothing is pending or the start failed, with the reason.
Status run_installer(const std::string& version);

}  // namespace nelvora
