#pragma once
// What the host sessions and the engine's events ask of the shared screen capture. Each call
// gathers from the engine the parts screen sharing uses (the peers to attach, the start's
// settings, the token saver) and acts on what comes back: the sessions to stop, the reports.

#include <string>

#include "engine/engine_event.h"
#include "protocol/peer_msg.h"

namespace nelvora {

struct Engine;

// Called when a session is let in: starts a capture, or attaches to the running one.
void join_capture(Engine& engine, const std::string& session);
// Called when a session ends: detaches its RTP source and releases the input it still holds.
void leave_capture(Engine& engine, GstElement* appsrc, const std::string& session);
// With no connected session left, a starting capture is forgotten and a running one without
// subscribers is closed.
void stop_unused_capture(Engine& engine);

void on_capture_ready(Engine& engine, engine_event::CaptureReady ready);
void on_capture_failed(Engine& engine, const engine_event::CaptureFailed& failed);
void on_keyframe_request(Engine& engine);

// The capture is gone: every connected session hears why and closes shortly.
void capture_stopped(Engine& engine, const std::string& reason);
void forward_input(Engine& engine, const std::string& session, protocol::PeerMsg msg);

}  // namespace nelvora
