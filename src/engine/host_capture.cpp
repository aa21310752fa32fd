/*
 * Connects the engine's host sessions to the shared screen-sharing state. Each entry point gathers
 * what that state needs from the engine (the appsrc elements of connected sessions, the capture
 * settings, a saver for the portal token) and then acts on the result. A failed start and a lost
 * capture both end in capture_stopped, which sends a Bye to every connected session and schedules
 * all of them to close together. Only sessions in the Connected state count, both for attaching
 * and for keeping a capture open.
 */
#include "engine/host_capture.h"

#include <vector>

#include "config/config_store.h"
#include "core/overloaded.h"
#include "engine/engine_state.h"

namespace nelvora {
namespace {

// How long capture_stopped leaves each connected session after its Bye before its close_at falls
// due.
constexpr auto stop_grace = std::chrono::seconds(1);

bool any_connected(const Engine& engine) {
    for (const auto& [id, s] : engine.hosts) {
        if (s.state == HostState::Connected) return true;
    }
    return false;
}

// An appsrc, or null, for every connected session.
std::vector<GstElement*> connected_peers(const Engine& engine) {
    std::vector<GstElement*> peers;
    for (const auto& [id, s] : engine.hosts) {
        if (s.state == HostState::Connected) peers.push_back(s.peer.appsrc.get());
    }
    return peers;
}

CaptureStart capture_start(const Engine& engine) {
    return CaptureStart{
        .executor = engine.executor,
        .blocking = engine.blocking,
        .events = engine.events_tx,
        .test_source = engine.options.test_source,
        .settings = CaptureSettings{engine.config.capture_pipeline, engine.config.bitrate_kbps, engine.config.max_fps},
        .portal_token = engine.config.portal_token,
    };
}

}  // namespace

void join_capture(Engine& engine, const std::string& session) {
    auto it = engine.hosts.find(session);
    // A session id missing from the map still asks for the capture, with a null appsrc to attach.
    GstElement* appsrc = it != engine.hosts.end() ? it->second.peer.appsrc.get() : nullptr;
    ask_for_capture(engine.sharing, capture_start(engine), appsrc);
}

void leave_capture(Engine& engine, GstElement* appsrc, const std::string& session) {
    detach_from_capture(engine.sharing, appsrc, session);
    // This check runs after the detach, and the caller has already erased the session, so the
    // count covers only the other sessions.
    close_unused_capture(engine.sharing, any_connected(engine));
}

void on_capture_ready(Engine& engine, engine_event::CaptureReady ready) {
    // Writes a new portal token into the config on disk whenever screen sharing hands one back.
    auto save_token = [&engine](const std::string& token) {
        engine.config.portal_token = token;
        save_config(engine.config);
    };
    ReadyOutcome outcome =
        nelvora::on_capture_ready(engine.sharing, std::move(ready), connected_peers(engine), engine.config.portal_token,
                                  save_token);
    std::visit(Overloaded{
                   [&](std::monostate&) {},
                   [&](CaptureRunning& running) {
                       emit(engine, ui_event::Host{host_report::SharingStarted{std::move(running.encoder)}});
                   },
                   [&](CaptureStartFailed& failed) { capture_stopped(engine, failed.reason); },
               },
               outcome);
}

void on_capture_failed(Engine& engine, const engine_event::CaptureFailed& failed) {
    // Sessions are told and closed only when the sharing state reports that this failure ended the
    // capture.
    if (nelvora::on_capture_failed(engine.sharing, failed)) capture_stopped(engine, failed.reason);
}

void on_keyframe_request(Engine& engine) { request_key_frame(engine.sharing); }

void capture_stopped(Engine& engine, const std::string& reason) {
    stop_capture(engine.sharing);  // closes a running capture and its input queue
    const std::string message = "Screen sharing stopped: " + reason;
    // One deadline, taken once, serves every connected session so they close together;
    // host_timeout closes each one when now reaches it.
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
    nelvora::forward_input(engine.sharing, session, std::move(msg));
}

}  // namespace nelvora
