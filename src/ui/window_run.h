#pragma once
// The window mode: opens the native window and drives the App frame by frame until it closes.

#include <optional>

#include "core/result.h"
#include "core/stop_request.h"
#include "engine/engine.h"
#include "ui/app.h"

namespace nelvora::ui {

// Returns when the window has been closed, or `stop` was requested; an error value when no
// window could be opened (no display, no OpenGL 3.3 context). The engine handle is dropped with
// the App, and the engine has stopped (or taken too long) when this returns.
Status run_window(EngineHandle engine, std::optional<StartConnect> start_connect, StopRequest* stop = nullptr);

}  // namespace nelvora::ui
