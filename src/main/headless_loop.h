#pragma once
// The windowless host: reports this device's ID, password and server state as lines.

#include <chrono>
#include <iosfwd>
#include <string>

#include "core/queue.h"
#include "engine/ui_event.h"

namespace nelvora {

struct HeadlessState {
    std::string password;    // the latest one-time password
    std::string last_ready;  // the last "ready:" line printed
    bool busy = false;       // a controller is connected or asking
};

// Applies one engine event, printing (and flushing) the line it calls for, if any.
void headless_event(HeadlessState& state, const UiEvent& event, std::ostream& out);

inline constexpr std::chrono::seconds HEADLESS_PASS_WAIT{5};

// Reads engine events until the queue closes and gives the exit code. The caller keeps the
// engine's command sender for as long as this runs, so a closed queue means the engine died:
// that is a failure (1), not a normal end.
int headless_loop(Receiver<UiEvent>& events, std::ostream& out,
                  std::chrono::milliseconds pass_wait = HEADLESS_PASS_WAIT);

}  // namespace nelvora
