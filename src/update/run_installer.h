#pragma once
// Starting the verified installer and making way for it.

#include <string>

namespace nelvora {

// Starts the pending installer silently ("/VERYSILENT" "/SUPPRESSMSGBOXES" "/NORESTART") with
// NELVORA_UPDATED_TO=`version` in its environment, then ends this process with code 0 at once.
// Returns, without a word, only when nothing is pending or the start failed.
void run_installer(const std::string& version);

}  // namespace nelvora
