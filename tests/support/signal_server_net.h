#pragma once
// The networking shell around the registry: one single-threaded Boost.Beast WebSocket server.

#include "support/signal_server_options.h"
#include "support/signal_server_registry.h"

namespace nelvora::testsupport {

// Serves until SIGINT or SIGTERM. Gives the process exit code: 0 after a signal, 1 when it
// cannot listen.
int run_signal_server(const ServerOptions& options, SignalRegistry& registry);

// Accepts TCP connections and holds them without ever answering, for connect time-out tests.
int run_stall_server(const ServerOptions& options);

}  // namespace nelvora::testsupport
