#pragma once
// What the signalling task reports to the engine.

#include <functional>
#include <string>
#include <variant>

#include "protocol/server_msg.h"

namespace nelvora {

namespace signal_event {
// A text message from the server that read as a ServerMsg.
struct Server {
    protocol::ServerMsg msg;
};
// A connection attempt failed or an established connection ended.
struct Disconnected {
    std::string reason;
};
}  // namespace signal_event

using SignalEvent = std::variant<signal_event::Server, signal_event::Disconnected>;

// How the task hands an event to the engine's event queue. Never blocks; the engine's wrapper
// drops the event when its queue is closed.
using SignalPost = std::function<void(SignalEvent)>;

}  // namespace nelvora
