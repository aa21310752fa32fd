#pragma once
// Finding a signalling server through the update feed when none is configured.

#include "core/queue.h"
#include "engine/engine_event.h"

namespace nelvora {

// Blocking, for the engine's blocking pool: posts `ServerFound` when the feed names a WebSocket
// server, and nothing otherwise. A closed engine queue drops the answer.
void lookup_server(Sender<EngineEvent> events);

}  // namespace nelvora
