#include "platform/input_tasks.h"

#include <chrono>
#include <cstdio>
#include <string>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/wakeup.h"
#include "platform/input_injector.h"
#include "protocol/peer_msg.h"

namespace nelvora::platform {

namespace {

// Items handled in a row before the engine's other work gets a turn.
constexpr int BATCH = 64;

}  // namespace

boost::asio::awaitable<void> for_each_input(Receiver<InputItem>& queue, std::function<void(InputItem)> handle) {
    auto executor = co_await boost::asio::this_coro::executor;
    Wakeup wake(executor);
    queue.set_notifier(wake.notifier());
    for (;;) {
        int handled = 0;
        while (auto item = queue.try_recv()) {
            handle(std::move(*item));
            if (++handled == BATCH) {
                handled = 0;
                co_await boost::asio::post(executor, boost::asio::use_awaitable);
            }
        }
        if (queue.closed()) break;
        // Every send and the close notify; the hour is only a bound.
        co_await wake.wait_until(std::chrono::steady_clock::now() + std::chrono::hours(1));
    }
    queue.set_notifier(nullptr);
}

boost::asio::awaitable<void> run_input_injector(Receiver<InputItem> queue) {
    InputInjector injector;
    co_await for_each_input(queue, [&](InputItem item) { injector.handle(std::move(item)); });
}

boost::asio::awaitable<void> run_input_printer(Receiver<InputItem> queue) {
    co_await for_each_input(queue, [](InputItem item) {
        const auto* from = std::get_if<InputFrom>(&item);
        if (!from) return;  // no keys are held when nothing is injected
        std::string line = "INPUT ";
        protocol::write_peer_msg(from->msg, line);
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    });
}

}  // namespace nelvora::platform
