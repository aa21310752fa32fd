#pragma once
// The host's input task, one per running capture: it injects the queued input or, with the test
// source, prints it. Either ends once the engine has dropped its sending end and the queue is empty.

#include <functional>
#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/queue.h"
#include "core/result.h"
#include "platform/input_sink.h"
#include "platform/input_item.h"

namespace nelvora::platform {

// Injects every queued message through `sink` and lets go of what ended sessions held.
boost::asio::awaitable<void> run_input_injector(Receiver<InputItem> queue, Result<std::unique_ptr<InputSink>> sink);

// Prints every queued message as "INPUT {json}" on standard output; nothing is injected.
boost::asio::awaitable<void> run_input_printer(Receiver<InputItem> queue);

// The loop under both: hands what waits in the queue to `handle`, a batch at a time in queue
// order, waiting without blocking the thread. With `fold_moves` a run of pointer moves comes
// as its newest one (platform/move_folding.h).
boost::asio::awaitable<void> for_each_batch(Receiver<InputItem>& queue, bool fold_moves,
                                            std::function<void(std::vector<InputItem>)> handle);

}  // namespace nelvora::platform
