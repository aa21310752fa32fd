#pragma once
// What the host sessions and the engine's events ask of the shared screen capture. Each call
// gathers from the engine the parts screen sharing uses (the peers to attach, the start's
// settings, the token saver) and acts on what comes back: the sessions to stop, the reports.

#include <string>

#include "engine/engine_event.h"
#include "protocol/peer_msg.h"

namespace nelvora {

struct Engine;

// The host sessions' one call each way. A session let in asks for the capture: it starts, or
// the running one feeds the session's peer.
void join_capture(Engine& engine, const std::string& session);
// A session that has ended (no longer among the engine's sessions) drops it: its RTP source is
// detached and the input it still holds let go; with no connected session left a starting
// capture is forgotten and a running one without subscribers closed.
void leave_capture(Engine& engine, GstElement* appsrc, const std::string& session);

void on_capture_ready(Engine& engine, engine_event::CaptureReady ready);
void on_capture_failed(Engine& engine, const engine_event::CaptureFailed& failed);
void on_keyframe_request(Engine& engine);

// The capture is gone: every connected session hears why and closes shortly.
void capture_stopped(Engine& engine, const std::string& reason);
void forward_input(Engine& engine, const std::string& session, protocol::PeerMsg msg);

}  // namespace nelvora
