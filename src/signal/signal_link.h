#pragma once
// The engine's handle on the running signalling task.

#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "core/queue.h"
#include "protocol/client_msg.h"
#include "signal/signal_event.h"
#include "signal/signal_timing.h"
#include "signal/task_abort.h"

namespace nelvora {

class SignalLink {
public:
    // Spawns the task on `ex`, which must run on one thread (the engine's runtime); the first
    // attempt starts at once. Sending and releasing are safe from any thread.
    static SignalLink start(boost::asio::any_io_executor ex, std::string url, std::string device_key,
                            SignalPost post, SignalTiming timing = {});

    SignalLink(SignalLink&& other) noexcept = default;
    SignalLink& operator=(SignalLink&& other) noexcept;
    SignalLink(const SignalLink&) = delete;
    SignalLink& operator=(const SignalLink&) = delete;
    // Aborts the task first, then lets go of the text queue.
    ~SignalLink();

    // Queues one JSON text for the server; never blocks. Dropped once the task has ended.
    void send_text(std::string text);

private:
    SignalLink(Sender<std::string> texts, std::shared_ptr<TaskAbort> task)
        : texts(std::move(texts)), task(std::move(task)) {}
    void release();

    Sender<std::string> texts;
    std::shared_ptr<TaskAbort> task;  // used only to abort the task
};

// Writes the message and queues it; dropped without a report when the task is gone.
void send_to_server(SignalLink& link, const protocol::ClientMsg& msg);

}  // namespace nelvora
