#pragma once
// Lets one coroutine on an io_context sleep until another thread has news or a deadline passes.
// Queues call the notifier after each send; the sleeper re-checks its sources after every wake.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace nelvora {

class Wakeup {
public:
    explicit Wakeup(boost::asio::any_io_executor executor)
        : state_(std::make_shared<State>(executor)) {}

    // Safe to call from any thread, also after the Wakeup is gone.
    std::function<void()> notifier() const {
        std::weak_ptr<State> weak = state_;
        auto executor = state_->executor;
        return [weak, executor] {
            auto state = weak.lock();
            if (!state) return;
            state->pending.store(true);
            boost::asio::post(executor, [weak] {
                if (auto s = weak.lock()) s->timer.cancel();
            });
        };
    }

    // Returns at the deadline or at the first notification, whichever comes first.
    boost::asio::awaitable<void> wait_until(std::chrono::steady_clock::time_point deadline) {
        if (state_->pending.exchange(false)) co_return;
        auto state = state_;  // keeps the timer alive across the suspension
        state->timer.expires_at(deadline);
        boost::system::error_code ignored;
        co_await state->timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
        state->pending.store(false);
    }

private:
    struct State {
        explicit State(boost::asio::any_io_executor ex) : executor(ex), timer(ex) {}
        boost::asio::any_io_executor executor;
        boost::asio::steady_timer timer;
        std::atomic<bool> pending{false};
    };
    std::shared_ptr<State> state_;
};

}  // namespace nelvora
