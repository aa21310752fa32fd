#pragma once
// The signalling link's waits. Production uses the defaults; tests shrink them.

#include <chrono>

namespace nelvora {

struct SignalTiming {
    // Name resolution, TCP, TLS and the WebSocket handshake together.
    std::chrono::milliseconds connect_timeout{12000};
    // One wait for the next frame or outgoing text.
    std::chrono::milliseconds read_timeout{75000};
    std::chrono::milliseconds first_backoff{2000};
    std::chrono::milliseconds max_backoff{30000};
    // After a connection that delivered a server message.
    std::chrono::milliseconds fast_reconnect{300};
};

}  // namespace nelvora
