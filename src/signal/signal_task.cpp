#include "signal/signal_task.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <random>

#include <boost/asio/this_coro.hpp>

#include "protocol/client_msg.h"
#include "protocol/server_msg.h"
#include "signal/ws_client.h"

namespace nelvora {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

enum class WaitEnd { Ready, Deadline, Aborted };

// A wait with no bound of its own; the abort still ends it.
Clock::time_point no_deadline() { return Clock::now() + std::chrono::hours(24 * 365); }

// Sleeps until `ready()` holds or the deadline passes. The abort switch is checked after every
// wake, before anything else, so an aborted task stops wherever it waits.
template <class Ready>
asio::awaitable<WaitEnd> wait_for(SignalTask& task, Clock::time_point deadline, Ready ready) {
    for (;;) {
        if (task.abort->aborted()) co_return WaitEnd::Aborted;
        if (ready()) co_return WaitEnd::Ready;
        if (Clock::now() >= deadline) co_return WaitEnd::Deadline;
        co_await task.wake.wait_until(deadline);
    }
}

// Sends one text and waits until it is written out; nullopt when aborted meanwhile.
asio::awaitable<std::optional<Status>> send_now(SignalTask& task, WsClient& conn, std::string text) {
    conn.send_text(std::move(text));
    if (co_await wait_for(task, no_deadline(), [&] { return conn.send_result().has_value(); }) == WaitEnd::Aborted) {
        co_return std::nullopt;
    }
    co_return *conn.send_result();
}

// Registers, then serves the connection until it ends. Gives the reason to report, or nullopt
// when the task is to end without a word (aborted, or the engine closed its text queue).
asio::awaitable<std::optional<std::string>> serve(SignalTask& task, WsClient& conn, std::minstd_rand& coin) {
    // 5. Register with the device key. The text is built outside the co_await: GCC 12
    // mishandles non-trivial temporaries inside one.
    const protocol::ClientMsg hello = protocol::ClientMsg::Register{task.device_key};
    std::string hello_text = protocol::write_client_msg(hello);
    auto sent = co_await send_now(task, conn, std::move(hello_text));
    if (!sent) co_return std::nullopt;
    if (!sent->ok()) co_return sent->error().display();

    std::optional<std::string> text;  // taken from the queue, not yet sent
    bool texts_closed = false;
    auto engine_ready = [&] {
        if (!text) text = task.texts.try_recv();
        if (!text && task.texts.closed()) texts_closed = true;
        return text.has_value() || texts_closed;
    };

    for (;;) {
        // 6. Whichever comes first: the next item from the server, or the next text from the engine.
        conn.receive();
        auto end = co_await wait_for(task, Clock::now() + task.timing.read_timeout,
                                     [&] { return conn.has_item() || engine_ready(); });
        if (end == WaitEnd::Aborted) co_return std::nullopt;
        if (end == WaitEnd::Deadline) co_return "server stopped responding";

        // 7. Neither source has priority when both are ready.
        bool from_server = conn.has_item();
        if (from_server && engine_ready()) from_server = coin() % 2 == 0;

        if (from_server) {
            WsItem item = *conn.take_item();
            if (auto* message = std::get_if<ws_item::Text>(&item)) {
                auto msg = protocol::read_server_msg(message->text);
                if (!msg) continue;  // not a server message: dropped without a word
                task.got_message = true;
                if (!task.abort->post(signal_event::Server{std::move(*msg)})) co_return std::nullopt;
            } else if (std::holds_alternative<ws_item::Close>(item) || std::holds_alternative<ws_item::End>(item)) {
                co_return "server closed the connection";
            } else if (auto* failed = std::get_if<ws_item::Failed>(&item)) {
                co_return failed->reason;
            }
            continue;  // binary, ping and pong only count as signs of life
        }

        if (!text) co_return std::nullopt;  // the engine released its link
        auto result = co_await send_now(task, conn, std::move(*text));
        text.reset();
        if (!result) co_return std::nullopt;
        if (!result->ok()) co_return result->error().display();
    }
}

// Closes the connection however the task leaves it, also when its frame is destroyed unfinished.
struct ReleaseOnExit {
    std::shared_ptr<WsClient> conn;
    ~ReleaseOnExit() { conn->release(); }
};

asio::awaitable<void> run(SignalTask& task) {
    auto executor = co_await asio::this_coro::executor;
    std::minstd_rand coin(std::random_device{}());
    task.backoff = task.timing.first_backoff;

    for (;;) {
        // 1.
        task.got_message = false;

        // 2. Connect, bounded by the connect time-out counted from here.
        auto conn = WsClient::create(executor, task.wake.notifier());
        ReleaseOnExit release_on_exit{conn};
        conn->connect(task.url);
        auto end = co_await wait_for(task, Clock::now() + task.timing.connect_timeout,
                                     [&] { return conn->connect_result().has_value(); });
        if (end == WaitEnd::Aborted) co_return;

        std::string reason;
        if (end == WaitEnd::Deadline) {
            reason = "connection timed out";
        } else if (!conn->connect_result()->ok()) {
            reason = conn->connect_result()->error().display();
        } else {
            // 3.
            task.backoff = task.timing.first_backoff;
            // 4. Texts queued while there was no connection are never sent.
            while (task.texts.try_recv()) {
            }
            // 5 to 7.
            auto ended = co_await serve(task, *conn, coin);
            if (!ended) co_return;
            reason = std::move(*ended);
        }

        // 8. No close handshake.
        conn->release();
        if (!task.abort->post(signal_event::Disconnected{std::move(reason)})) co_return;

        // 9.
        auto pause = task.got_message ? task.timing.fast_reconnect : task.backoff;
        if (co_await wait_for(task, Clock::now() + pause, [] { return false; }) == WaitEnd::Aborted) co_return;
        if (!task.got_message) task.backoff = std::min(2 * task.backoff, task.timing.max_backoff);
    }
}

}  // namespace

asio::awaitable<void> signal_task(SignalTask task) {
    try {
        co_await run(task);
    } catch (const std::exception& e) {
        // Nothing in the task throws by design; an exception here is a broken invariant.
        std::fprintf(stderr, "signalling task: %s\n", e.what());
        std::abort();
    }
}

}  // namespace nelvora
