#pragma once
// The windowless host: reports this device's ID, password, server state, sessions and screen
// sharing as lines, keeps the program up to date, and restarts into a downloaded update when no
// controller is connected.

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>

#include "core/queue.h"
#include "core/result.h"
#include "core/stop_request.h"
#include "engine/ui_event.h"
#include "update/update_status.h"

namespace nelvora {

struct HeadlessState {
    std::string password;      // the latest one-time password
    std::string last_ready;    // the last "ready:" line printed
    bool busy = false;         // a controller is connected or asking
    UpdateStatus last_update;  // the update status of the previous pass
    std::string announced_download;  // the version of the last "update: downloading" line
    std::string failed_start;        // the version whose installer could not be started
};

// Applies one engine event, printing (and flushing) the line it calls for, if any: on `out`,
// or on `err` for the host's failures.
void headless_event(HeadlessState& state, const UiEvent& event, std::ostream& out, std::ostream& err);

// How the loop keeps the program up to date; tests put fakes here.
struct HeadlessUpdater {
    std::function<void(const UpdateSlot&)> start_check;  // starts a check unless one runs
    std::function<Status(const std::string&)> restart;   // starts the installer; returns on failure
    std::chrono::milliseconds recheck_period;            // a check starts again after more than this
    // What the period is measured on: read once as the loop starts and once per pass.
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// The real check and installer start, every six hours.
HeadlessUpdater shipped_updater();

// One pass's look at the update status: prints "update: downloading {}" and "update: {}" when
// they change, and restarts into a ready update while no controller is connected. A version
// that turned ready between two passes still gets its downloading line first. When the
// installer cannot be started, the reason goes to `err` once and later passes retry quietly.
void headless_update_pass(HeadlessState& state, const UpdateStatus& status, std::ostream& out, std::ostream& err,
                          const std::function<Status(const std::string&)>& restart);

inline constexpr std::chrono::seconds HEADLESS_PASS_WAIT{5};

// Reads engine events until the queue closes and gives the exit code. The caller keeps the
// engine's command sender for as long as this runs, so a closed queue means the engine died:
// that is a failure (1), not a normal end, unless `stop` was requested (the caller's hook has
// then told the engine to stop), which ends it normally (0). A restart into an update ends the
// process itself; none starts once a stop is requested.
int headless_loop(Receiver<UiEvent>& events, std::ostream& out, std::ostream& err,
                  const HeadlessUpdater& updater = shipped_updater(),
                  std::chrono::milliseconds pass_wait = HEADLESS_PASS_WAIT, const StopRequest* stop = nullptr);

}  // namespace nelvora
