#include "platform/input_tasks.h"

#include <chrono>
#include <cstdio>
#include <string>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/wakeup.h"
#include "platform/input_injector.h"
#include "platform/move_folding.h"
#include "protocol/peer_msg.h"

namespace nelvora::platform {

namespace {

// Items kept in one batch before the engine's other work gets a turn; a folded run of moves is one.
constexpr std::size_t BATCH = 64;

std::vector<InputItem> take_batch(Receiver<InputItem>& queue, bool fold_moves) {
    std::vector<InputItem> batch;
    while (batch.size() < BATCH) {
        auto item = queue.try_recv();
        if (!item) break;
        if (fold_moves) {
            add_folding_moves(batch, std::move(*item));
        } else {
            batch.push_back(std::move(*item));
        }
    }
    return batch;
}

}  // namespace

boost::asio::awaitable<void> for_each_batch(Receiver<InputItem>& queue, bool fold_moves,
                                            std::function<void(std::vector<InputItem>)> handle) {
    auto executor = co_await boost::asio::this_coro::executor;
    Wakeup wake(executor);
    queue.set_notifier(wake.notifier());
    for (;;) {
        auto batch = take_batch(queue, fold_moves);
        if (!batch.empty()) {
            handle(std::move(batch));
            co_await boost::asio::post(executor, boost::asio::use_awaitable);
            continue;
        }
        if (queue.closed()) break;
        // Every send and the close notify; the hour is only a bound.
        co_await wake.wait_until(std::chrono::steady_clock::now() + std::chrono::hours(1));
    }
    queue.set_notifier(nullptr);
}

// One flush of the sink per batch: a burst of input is not held up by a round trip per message.
boost::asio::awaitable<void> run_input_injector(Receiver<InputItem> queue, Result<std::unique_ptr<InputSink>> sink) {
    InputInjector injector(std::move(sink));
    co_await for_each_batch(queue, true,
                            [&](std::vector<InputItem> batch) { injector.handle_batch(std::move(batch)); });
}

boost::asio::awaitable<void> run_input_printer(Receiver<InputItem> queue) {
    co_await for_each_batch(queue, false, [](std::vector<InputItem> batch) {
        for (const auto& item : batch) {
            const auto* from = std::get_if<InputFrom>(&item);
            if (!from) continue;  // no keys are held when nothing is injected
            std::string line = "INPUT ";
            protocol::write_peer_msg(from->msg, line);
            line.push_back('\n');
            std::fwrite(line.data(), 1, line.size(), stdout);
        }
        std::fflush(stdout);
    });
}

}  // namespace nelvora::platform
