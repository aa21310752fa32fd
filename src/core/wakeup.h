#pragma once
// Lets one coroutine on an io_context sleep until another thread has news or a deadline passes.
// Queues call the notifier after each send; the sleeper re-checks its sources after every wake.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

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

    // Safe to call from any thread, also after the Wakeup is gone. A notifier never holds the
    // timer: the last owner, on the executor's thread, is the one to release it, while the
    // executor's context and its timer service are still there.
    std::function<void()> notifier() const {
        return [link = state_->link, weak = std::weak_ptr<State>(state_)] {
            std::lock_guard<std::mutex> lock(link->mutex);
            if (!link->alive) return;
            link->pending.store(true);
            boost::asio::post(link->executor, [weak] {
                if (auto s = weak.lock()) s->timer.cancel();
            });
        };
    }

    // Returns at the deadline or at the first notification, whichever comes first.
    boost::asio::awaitable<void> wait_until(std::chrono::steady_clock::time_point deadline) {
        if (state_->link->pending.exchange(false)) co_return;
        auto state = state_;  // keeps the timer alive across the suspension
        state->timer.expires_at(deadline);
        boost::system::error_code ignored;
        co_await state->timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
        state->link->pending.store(false);
    }

private:
    // What the notifiers share: they post only while the timer's owners are there.
    struct Link {
        explicit Link(boost::asio::any_io_executor ex) : executor(std::move(ex)) {}
        boost::asio::any_io_executor executor;
        std::mutex mutex;
        bool alive = true;
        std::atomic<bool> pending{false};
    };
    struct State {
        explicit State(boost::asio::any_io_executor ex) : link(std::make_shared<Link>(ex)), timer(ex) {}
        ~State() {
            std::lock_guard<std::mutex> lock(link->mutex);
            link->alive = false;
        }
        std::shared_ptr<Link> link;
        boost::asio::steady_timer timer;
    };
    std::shared_ptr<State> state_;
};

}  // namespace nelvora
