#pragma once
// Turning the signals that ask a process to end into an orderly stop.

#include "core/stop_request.h"

namespace nelvora::os {

// From now on SIGTERM, SIGINT and SIGHUP raise `stop` (from a thread of their own, never inside
// the signal handler); once one has come, a second one ends the process at once, as if nothing
// had caught it. SIGPIPE is ignored, so a closed standard output only makes writes fail.
// Call once, early in `main`; `stop` must live as long as the process.
void watch_stop_signals(StopRequest& stop);

}  // namespace nelvora::os
