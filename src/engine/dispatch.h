#pragma once
// The engine's three kinds of work, each run to completion on the engine thread.

#include "engine/engine_state.h"

namespace nelvora {

void handle_command(Engine& engine, UiCommand command);
void handle_event(Engine& engine, EngineEvent event);
void on_tick(Engine& engine, Instant now);

}  // namespace nelvora
