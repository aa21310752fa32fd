// The engine's side of the shared screen capture.

#include "engine/screen_sharing.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "capture/start_capture.h"
#include "config/config_store.h"
#include "core/overloaded.h"
#include "engine/engine_state.h"
#include "platform/input_tasks.h"
#include "os/free_memory.h"

namespace nelvora {
namespace {

constexpr auto stop_grace = std::chrono::seconds(1);

bool any_connected(const Engine& engine) {
    for (const auto& [id, s] : engine.hosts) {
        if (s.state == HostState::Connected) return true;
    }
    return false;
}

// Spawns the input task and starts the pipeline on the blocking pool; the outcome comes back
// as CaptureReady carrying this start's generation.
void capture_task(Engine& engine, std::uint64_t generation) {
    // The input task runs on this same thread; the queue between it and forward_input lets it
    // take what has arrived in batches and fold a run of pointer moves into the newest, so a
    // flood of moves costs one injection instead of a backlog.
    auto [input_tx, input_rx] = make_queue<platform::InputItem>();
    if (engine.options.test_source) {
        boost::asio::co_spawn(engine.executor, platform::run_input_printer(std::move(input_rx)), boost::asio::detached);
    } else {
        boost::asio::co_spawn(engine.executor, platform::run_input_injector(std::move(input_rx)), boost::asio::detached);
    }
    CaptureSettings settings{engine.config.capture_pipeline, engine.config.bitrate_kbps, engine.config.max_fps};
    auto events = engine.events_tx;
    auto token = engine.config.portal_token;
    boost::asio::post(*engine.blocking, [events, generation, settings, token, test = engine.options.test_source,
                                         input = std::move(input_tx)]() mutable {
        auto on_failed = [events, generation](std::string reason) {
            events.send(engine_event::CaptureFailed{generation, std::move(reason)});
        };
        auto started = start_capture(test, settings, on_failed);
        if (!started) {
            input.reset();  // the input task ends
            events.send(engine_event::CaptureReady{generation, started.error().display()});
            return;
        }
        // A closed engine queue drops the event, and the capture with it.
        events.send(engine_event::CaptureReady{
            generation, engine_event::CaptureStarted{std::move(*started), std::move(input), std::move(token)}});
    });
}

}  // namespace

void join_capture(Engine& engine, const std::string& session) {
    std::visit(Overloaded{
                   [&](capture_state::Stopped&) {
                       std::uint64_t generation = ++engine.capture_generation;
                       engine.capture = capture_state::Starting{generation};
                       capture_task(engine, generation);
                   },
                   [&](capture_state::Starting&) {},  // the start attaches every connected session
                   [&](capture_state::Running& running) {
                       auto it = engine.hosts.find(session);
                       if (it != engine.hosts.end() && it->second.peer.appsrc) {
                           running.capture.add_subscriber(it->second.peer.appsrc.get());
                       }
                   },
               },
               engine.capture);
}

void leave_capture(Engine& engine, GstElement* appsrc, const std::string& session) {
    auto* running = std::get_if<capture_state::Running>(&engine.capture);
    if (!running) return;
    if (appsrc) running->capture.remove_subscriber(appsrc);
    running->input.send(platform::ReleaseAll{session});
}

void stop_unused_capture(Engine& engine) {
    if (any_connected(engine)) return;
    if (std::holds_alternative<capture_state::Starting>(engine.capture)) {
        engine.capture = capture_state::Stopped{};
    } else if (auto* running = std::get_if<capture_state::Running>(&engine.capture)) {
        if (running->capture.subscriber_count() == 0) {
            engine.capture = capture_state::Stopped{};
            os::return_free_memory();  // the host is idle now: what the sessions used goes back
        }
    }
}

void on_capture_ready(Engine& engine, engine_event::CaptureReady ready) {
    auto* starting = std::get_if<capture_state::Starting>(&engine.capture);
    const bool wanted = starting && starting->generation == ready.generation;

    if (auto* error = std::get_if<std::string>(&ready.outcome)) {
        if (wanted) capture_stopped(engine, *error);
        return;
    }
    auto& started = std::get<engine_event::CaptureStarted>(ready.outcome);
    if (!wanted || !any_connected(engine)) {
        if (wanted) engine.capture = capture_state::Stopped{};
        return;  // the late capture closes as `ready` goes
    }
    emit(engine, ui_event::Host{host_report::SharingStarted{started.capture.encoder()}});
    for (auto& [id, s] : engine.hosts) {
        if (s.state == HostState::Connected && s.peer.appsrc) started.capture.add_subscriber(s.peer.appsrc.get());
    }
    if (started.portal_token && started.portal_token != engine.config.portal_token) {
        engine.config.portal_token = started.portal_token;
        save_config(engine.config);
    }
    engine.capture = capture_state::Running{ready.generation, std::move(started.capture), std::move(started.input)};
}

void on_capture_failed(Engine& engine, const engine_event::CaptureFailed& failed) {
    auto* running = std::get_if<capture_state::Running>(&engine.capture);
    if (running && running->generation == failed.generation) capture_stopped(engine, failed.reason);
}

void on_keyframe_request(Engine& engine) {
    if (auto* running = std::get_if<capture_state::Running>(&engine.capture)) running->capture.request_key_frame(false);
}

void capture_stopped(Engine& engine, const std::string& reason) {
    engine.capture = capture_state::Stopped{};  // closes a running capture and its input queue
    const std::string message = "Screen sharing stopped: " + reason;
    const Instant close_at = engine.now() + stop_grace;
    for (auto& [id, s] : engine.hosts) {
        if (s.state != HostState::Connected) continue;
        engine.send_to_peer(s.peer, protocol::peer_msg::Bye{message});
        s.close_at = close_at;
    }
    emit(engine, ui_event::Host{host_report::SharingStopped{message}});
    emit(engine, ui_event::Notice{message});
}

void forward_input(Engine& engine, const std::string& session, protocol::PeerMsg msg) {
    auto* running = std::get_if<capture_state::Running>(&engine.capture);
    if (!running) return;  // input during a start or after a stop is dropped
    running->input.send(platform::InputFrom{session, std::move(msg)});
}

}  // namespace nelvora
