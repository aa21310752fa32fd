#pragma once
// Starting the session engine and the handle a front end keeps while it runs.

#include <optional>
#include <string>

#include "core/queue.h"
#include "engine/ui_command.h"
#include "engine/ui_event.h"
#include "engine/ui_waker.h"
#include "peer/viewer_shared.h"

namespace nelvora {

struct EngineOptions {
    std::optional<std::string> server_override;  // used exactly as given, even when empty
    bool test_source = false;
    bool no_window = false;
};

struct EngineHandle {
    Receiver<UiEvent> events;
    Sender<UiCommand> commands;  // dropping the last one stops the engine
    ViewerSharedRef viewer;
    UiWakerRef waker;
};

// Spawns the detached thread "engine". Call once, after GStreamer is initialised.
EngineHandle start_engine(EngineOptions options);

// The ASCII digits of a typed device ID, in order.
std::string digits_only(std::string_view text);

}  // namespace nelvora
