#pragma once
// What the engine's workers post into its event queue.

#include <string>
#include <variant>

#include "signal/signal_event.h"

namespace nelvora {

namespace engine_event {
struct Signal { SignalEvent event; };
struct ServerFound { std::string url; };
}  // namespace engine_event

using EngineEvent = std::variant<engine_event::Signal, engine_event::ServerFound>;

}  // namespace nelvora
