#include "update/run_installer.h"

#include "os/end_process.h"
#include "os/start_program.h"
#include "update/pending_installer.h"

namespace nelvora {

Status run_installer(const std::string& version) {
    auto installer = pending_installer();
    if (!installer) return Error("no update has been downloaded");
    Status started = os::start_program(*installer, {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"},
                                       "NELVORA_UPDATED_TO", version);
    if (!started) return started;
    // Sessions, the engine and the window are left as they are: the installer replaces us.
    os::end_process_now(0);
}

}  // namespace nelvora
