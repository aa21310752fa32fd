// The shared screen capture's own logic.

#include "engine/screen_sharing.h"

#include <memory>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "capture/start_capture.h"
#include "core/overloaded.h"
#include "os/free_memory.h"
#include "platform/input_tasks.h"

namespace nelvora {
namespace {

// Spawns the input task and starts the pipeline on the blocking pool; the outcome comes back
// as CaptureReady carrying this start's generation.
void capture_task(const CaptureStart& start, std::uint64_t generation) {
    // The input task runs on this same thread; the queue between it and forward_input lets it
    // take what has arrived in batches and fold a run of pointer moves into the newest, so a
    // flood of moves costs one injection instead of a backlog. The injector starts once the
    // desktop is open, since its input goes where the screen comes from.
    auto [input_tx, input_rx] = make_queue<platform::InputItem>();
    if (start.test_source) {
        boost::asio::co_spawn(start.executor, platform::run_input_printer(std::move(input_rx)), boost::asio::detached);
    }
    boost::asio::post(*start.blocking, [events = start.events, generation, settings = start.settings,
                                        token = start.portal_token, test = start.test_source,
                                        executor = start.executor, input = std::move(input_tx),
                                        input_rx = std::move(input_rx)]() mutable {
        auto on_failed = [events, generation](std::string reason) {
            events.send(engine_event::CaptureFailed{generation, std::move(reason)});
        };
        std::shared_ptr<platform::Desktop> desktop;
        if (!test) {
            auto opened = platform::open_desktop(token);
            if (!opened) {
                events.send(engine_event::CaptureReady{generation, opened.error().display()});
                return;
            }
            desktop = std::move(*opened);
        }
        auto started = start_capture(test, settings, on_failed, std::chrono::steady_clock::now, desktop);
        if (!started) {
            input.reset();  // the input task ends
            events.send(engine_event::CaptureReady{generation, started.error().display()});
            return;
        }
        if (desktop) {
            boost::asio::co_spawn(executor, platform::run_input_injector(std::move(input_rx), desktop->open_input()),
                                  boost::asio::detached);
            token = desktop->consent_token();
        }
        // A closed engine queue drops the event, and the capture with it.
        events.send(engine_event::CaptureReady{
            generation, engine_event::CaptureStarted{std::move(*started), std::move(input), std::move(token)}});
    });
}

}  // namespace

void ask_for_capture(ScreenSharing& sharing, const CaptureStart& start, GstElement* appsrc) {
    std::visit(Overloaded{
                   [&](capture_state::Stopped&) {
                       std::uint64_t generation = ++sharing.generation;
                       sharing.state = capture_state::Starting{generation};
                       capture_task(start, generation);
                   },
                   [&](capture_state::Starting&) {},  // the start attaches every connected session
                   [&](capture_state::Running& running) {
                       if (appsrc) running.capture.add_subscriber(appsrc);
                   },
               },
               sharing.state);
}

namespace {

// `idle`: no session is left, and what the sessions used goes back to the system after it.
void retire(ScreenSharing& sharing, ScreenCapture capture, bool idle) {
    auto going = std::make_shared<ScreenCapture>(std::move(capture));
    auto down = [going = std::move(going), idle]() mutable {
        going.reset();
        if (idle) os::return_free_memory();
    };
    if (sharing.teardown) {
        boost::asio::post(*sharing.teardown, std::move(down));
    } else {
        down();
    }
}

void close_capture(ScreenSharing& sharing, bool idle) {
    if (auto* running = std::get_if<capture_state::Running>(&sharing.state)) {
        retire(sharing, std::move(running->capture), idle);
    }
    sharing.state = capture_state::Stopped{};  // closes the input queue
}

}  // namespace

void detach_from_capture(ScreenSharing& sharing, GstElement* appsrc, const std::string& session) {
    auto* running = std::get_if<capture_state::Running>(&sharing.state);
    if (!running) return;
    if (appsrc) running->capture.remove_subscriber(appsrc);
    running->input.send(platform::ReleaseAll{session});
}

void close_unused_capture(ScreenSharing& sharing, bool any_connected) {
    if (any_connected) return;
    // A start in progress is left to finish: it may be waiting for the desktop's consent dialog,
    // which the next controller then shares instead of opening a second one; a start nobody
    // wants by its end is closed when it comes back.
    if (auto* running = std::get_if<capture_state::Running>(&sharing.state)) {
        if (running->capture.subscriber_count() == 0) close_capture(sharing, true);  // the host is idle now
    }
}

ReadyOutcome on_capture_ready(ScreenSharing& sharing, engine_event::CaptureReady ready,
                              const std::vector<GstElement*>& peers, const std::optional<std::string>& saved_token,
                              const TokenSaver& save_token) {
    auto* starting = std::get_if<capture_state::Starting>(&sharing.state);
    const bool wanted = starting && starting->generation == ready.generation;

    if (auto* error = std::get_if<std::string>(&ready.outcome)) {
        if (!wanted) return std::monostate{};
        sharing.state = capture_state::Stopped{};
        return CaptureStartFailed{*error};
    }
    auto& started = std::get<engine_event::CaptureStarted>(ready.outcome);
    if (!wanted || peers.empty()) {
        if (wanted) sharing.state = capture_state::Stopped{};
        retire(sharing, std::move(started.capture), false);  // a late capture, or one nobody wants now
        return std::monostate{};
    }
    for (GstElement* appsrc : peers) {
        if (appsrc) started.capture.add_subscriber(appsrc);
    }
    if (started.portal_token && started.portal_token != saved_token && save_token) save_token(*started.portal_token);
    CaptureRunning running{started.capture.encoder()};
    sharing.state = capture_state::Running{ready.generation, std::move(started.capture), std::move(started.input)};
    return running;
}

bool on_capture_failed(ScreenSharing& sharing, const engine_event::CaptureFailed& failed) {
    auto* running = std::get_if<capture_state::Running>(&sharing.state);
    if (!running || running->generation != failed.generation) return false;
    close_capture(sharing, false);
    return true;
}

void request_key_frame(ScreenSharing& sharing) {
    if (auto* running = std::get_if<capture_state::Running>(&sharing.state)) running->capture.request_key_frame(false);
}

void stop_capture(ScreenSharing& sharing) { close_capture(sharing, false); }

void forward_input(ScreenSharing& sharing, const std::string& session, protocol::PeerMsg msg) {
    auto* running = std::get_if<capture_state::Running>(&sharing.state);
    if (!running) return;
    running->input.send(platform::InputFrom{session, std::move(msg)});
}

}  // namespace nelvora
