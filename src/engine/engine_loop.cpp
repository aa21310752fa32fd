// The engine thread: its runtime, start-up, the three-way wait and the stop order.

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "config/config.h"
#include "core/invariant.h"
#include "core/text.h"
#include "core/wakeup.h"
#include "crypto/random.h"
#include "crypto/thread_end.h"
#include "engine/dispatch.h"
#include "engine/end_sessions.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/lookup_server.h"
#include "engine/server_link.h"
#include "engine/tick.h"
#include "peer/media_warm_up.h"
#include "peer/peer_teardown.h"

namespace nelvora {
namespace {

namespace asio = boost::asio;

// How many engine threads are still running, for wait_for_engines.
struct RunningEngines {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
};
RunningEngines& running_engines() {
    static RunningEngines* running = new RunningEngines;  // never destroyed: outlives exit handlers
    return *running;
}

void engine_finished() {
    auto& running = running_engines();
    std::lock_guard guard(running.lock);
    --running.count;
    running.changed.notify_all();
}

// Ends every session with a goodbye, then releases the engine's parts in the record's order.
void release_engine(Engine& engine) {
    end_every_session(engine);
    engine.ui_events.reset();  // the front end sees its queue close
    engine.viewer.reset();
    engine.waker.reset();
    engine.events_tx.reset();
    engine.events_rx.reset();
    engine.link.reset();  // aborts the signalling task
    engine.own_id.reset();
    engine.ice_servers.clear();
    engine.hosts.clear();
    engine.outgoing.reset();
    stop_capture(engine.sharing);  // closes the input queue; the pipeline goes down on the pool
}

asio::awaitable<void> run_engine(Engine& engine, Receiver<UiCommand> commands) {
    Receiver<EngineEvent> events = std::move(*engine.events_rx);
    engine.events_rx.reset();

    Wakeup wakeup(engine.executor);
    commands.set_notifier(wakeup.notifier());
    events.set_notifier(wakeup.notifier());

    emit(engine, ui_event::Settings{engine.config});
    emit(engine, ui_event::Password{engine.otp});
    connect_server(engine);
    if (!engine.options.server_override && trim_unicode(engine.config.server).empty()) {
        asio::post(*engine.blocking, [events = engine.events_tx]() mutable { lookup_server(std::move(events)); });
    }

    const Instant start = engine.now();
    Instant next_tick = start;
    std::minstd_rand order(std::random_device{}());

    for (;;) {
        // One item per pass, starting at a random source so none has priority.
        bool handled = false;
        const unsigned first = order() % 3;
        for (unsigned i = 0; i < 3 && !handled; ++i) {
            switch ((first + i) % 3) {
                case 0:
                    if (auto command = commands.try_recv()) {
                        if (std::holds_alternative<ui_command::Stop>(*command)) co_return;
                        handle_command(engine, std::move(*command));
                        handled = true;
                    } else if (commands.closed()) {
                        co_return;
                    }
                    break;
                case 1:
                    if (auto event = events.try_recv()) {
                        handle_event(engine, std::move(*event));
                        handled = true;
                    }
                    break;
                default: {
                    Instant now = engine.now();
                    if (now >= next_tick) {
                        on_tick(engine, now);
                        next_tick = next_tick_after(start, now, tick_period);
                        handled = true;
                    }
                }
            }
        }
        if (!handled) co_await wakeup.wait_until(next_tick);
    }
}

void engine_thread(EngineOptions options, Sender<UiEvent> ui_events, Receiver<UiCommand> commands,
                   ViewerSharedRef viewer, UiWakerRef waker) {
    asio::io_context runtime(1);
    asio::thread_pool blocking(2);
    // Under way before the settings and the password key: a controller started to connect at
    // once would otherwise wait for them in its first answer.
    asio::post(blocking, [&blocking] {
        warm_up_certificate([&blocking] { asio::post(blocking, [] { warm_up_peers(); }); });
    });

    Engine engine;
    engine.options = std::move(options);
    engine.config = load_config();
    auto queue = make_queue<EngineEvent>();
    engine.otp = one_time_password();
    engine.otp_key = derive_key(engine.otp, salt_bytes(engine.config));
    engine.ui_events = std::move(ui_events);
    engine.viewer = std::move(viewer);
    engine.waker = std::move(waker);
    engine.events_tx = std::move(queue.sender);
    engine.events_rx.emplace(std::move(queue.receiver));
    engine.executor = runtime.get_executor();
    engine.blocking = &blocking;
    engine.sharing.teardown = &blocking;  // joined below, after the last capture is handed to it

    asio::co_spawn(runtime, run_engine(engine, std::move(commands)), [&](std::exception_ptr failure) {
        release_engine(engine);
        runtime.stop();
        if (failure) broken_invariant("engine stopped on an unexpected exception");
    });
    runtime.run();
    blocking.join();  // a capture start still running finishes, and its result is dropped
}

void engine_thread_main(EngineOptions options, Sender<UiEvent> ui_events, Receiver<UiCommand> commands,
                        ViewerSharedRef viewer, UiWakerRef waker) {
    engine_thread(std::move(options), std::move(ui_events), std::move(commands), std::move(viewer), std::move(waker));
    release_thread_crypto();
    engine_finished();
}

}  // namespace

EngineHandle start_engine(EngineOptions options) {
    auto commands = make_queue<UiCommand>();
    auto ui_events = make_queue<UiEvent>();
    auto viewer = std::make_shared<ViewerShared>();
    auto waker = std::make_shared<UiWaker>();

    {
        auto& running = running_engines();
        std::lock_guard guard(running.lock);
        ++running.count;
    }
    try {
        std::thread thread(engine_thread_main, std::move(options), std::move(ui_events.sender),
                           std::move(commands.receiver), viewer, waker);
        pthread_setname_np(thread.native_handle(), "engine");
        thread.detach();
    } catch (const std::system_error&) {
        broken_invariant("engine thread");
    }
    return EngineHandle{std::move(ui_events.receiver), std::move(commands.sender), std::move(viewer),
                        std::move(waker)};
}

bool wait_for_engines(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    {
        auto& running = running_engines();
        std::unique_lock guard(running.lock);
        if (!running.changed.wait_until(guard, deadline, [&] { return running.count == 0; })) return false;
    }
    // The peers an engine closed last may still be going down on the teardown worker.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return wait_for_peer_teardowns(std::max(left, std::chrono::milliseconds(0)));
}

}  // namespace nelvora
