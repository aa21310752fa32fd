/*
 * Starts the signalling coroutine and hands the engine a handle made of the text queue's sender
 * and the abort switch. Both the queue receiver and the abort switch share one Wakeup notifier, so
 * a queued text or an abort rouses the task.
 */
#include "signal/signal_link.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <boost/asio/co_spawn.hpp>

#include "core/wakeup.h"
#include "signal/signal_task.h"

namespace nelvora {

SignalLink SignalLink::start(boost::asio::any_io_executor ex, std::string url, std::string device_key,
                             SignalPost post, SignalTiming timing) {
    auto queue = make_queue<std::string>();
    Wakeup wake(ex);
    queue.receiver.set_notifier(wake.notifier());
    // Events are posted only through the abort switch, so after abort() no event reaches the
    // engine.
    auto abort = std::make_shared<TaskAbort>(std::move(post), wake.notifier());

    SignalTask task{
        .url = std::move(url),
        .device_key = std::move(device_key),
        .texts = std::move(queue.receiver),
        .abort = abort,
        .wake = wake,
        .timing = timing,
    };
    // The completion handler only sees an exception if one escaped signal_task.
    boost::asio::co_spawn(ex, signal_task(std::move(task)), [](std::exception_ptr error) {
        // signal_task catches everything itself; this only guards against a broken invariant.
        if (error) {
            std::fprintf(stderr, "signalling task ended by an exception\n");
            std::abort();
        }
    });
    return SignalLink(std::move(queue.sender), std::move(abort));
}

SignalLink& SignalLink::operator=(SignalLink&& other) noexcept {
    if (this != &other) {
        // The current task is aborted before this link takes over the other's queue and abort
        // switch.
        release();
        texts = std::move(other.texts);
        task = std::move(other.task);
    }
    return *this;
}

SignalLink::~SignalLink() { release(); }

void SignalLink::release() {
    // Abort first: a task that saw only its queue close could still post a Disconnected.
    if (task) task->abort();
    task.reset();
    // Dropped after the abort, so the task never sees only a closed queue.
    texts.reset();
}

void SignalLink::send_text(std::string text) { texts.send(std::move(text)); }

void send_to_server(SignalLink& link, const protocol::ClientMsg& msg) {
    link.send_text(protocol::write_client_msg(msg));
}

}  // namespace nelvora
