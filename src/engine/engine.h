#pragma once
// Starting the session engine and the handle a front end keeps while it runs.

#include <chrono>
#include <optional>
#include <string>

#include "core/queue.h"
#include "engine/ui_command.h"
#include "engine/ui_event.h"
#include "engine/ui_waker.h"
#include "shared/viewer_shared.h"

namespace nelvora {

struct EngineOptions {
    std::optional<std::string> server_override;  // used exactly as given, even when empty
    bool test_source = false;
    bool no_window = false;  // nobody can be asked before a controller is let in
};

struct EngineHandle {
    Receiver<UiEvent> events;
    Sender<UiCommand> commands;  // dropping the last one stops the engine
    ViewerSharedRef viewer;
    UiWakerRef waker;
};

// Spawns the detached thread "engine". Call once, after GStreamer is initialised.
EngineHandle start_engine(EngineOptions options);

// Waits until every engine thread of this process has finished and every peer they closed is
// down, at most `timeout` in all; true when nothing is left. Front ends call it before the
// process exits, so no engine thread or teardown is still using a library while exit handlers
// tear it down.
bool wait_for_engines(std::chrono::milliseconds timeout);

}  // namespace nelvora
