#pragma once
// The signalling task: keeps one WebSocket connection to the server, registers the device,
// forwards the server's messages, sends the engine's texts, and reconnects for ever.

#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/queue.h"
#include "core/wakeup.h"
#include "signal/signal_timing.h"
#include "signal/task_abort.h"

namespace nelvora {

struct SignalTask {
    std::string url;                     // used unchanged for every attempt
    std::string device_key;
    Receiver<std::string> texts;         // the engine's outgoing JSON texts
    std::shared_ptr<TaskAbort> abort;    // the abort switch; SignalEvents are posted through it
    Wakeup wake;                         // roused by the text queue, the connection and the abort
    SignalTiming timing;
    std::chrono::milliseconds backoff{0};
    bool got_message = false;            // a server text read as a ServerMsg on this attempt
};

// Runs until aborted or until its text queue closes. Needs a single-threaded executor (the one
// the task is spawned on runs the connection too). Throws nothing.
boost::asio::awaitable<void> signal_task(SignalTask task);

}  // namespace nelvora
