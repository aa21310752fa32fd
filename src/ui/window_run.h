#pragma once
// The window mode: opens the native window and drives the App frame by frame until it closes.

#include <optional>

#include "core/result.h"
#include "engine/engine.h"
#include "ui/app.h"

namespace nelvora::ui {

// Returns when the window has been closed; an error value when no window could be opened
// (no display, no OpenGL 3.3 context). The engine handle is dropped with the App.
Status run_window(EngineHandle engine, std::optional<StartConnect> start_connect);

}  // namespace nelvora::ui
