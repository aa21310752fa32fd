#pragma once
// The engine's one shared screen capture: starting it, attaching sessions, failures, input.

#include <cstdint>
#include <string>
#include <variant>

#include "capture/screen_capture.h"
#include "core/queue.h"
#include "engine/engine_event.h"
#include "platform/input_item.h"
#include "protocol/peer_msg.h"

namespace nelvora {

struct Engine;

namespace capture_state {
struct Stopped {};
struct Starting { std::uint64_t generation = 0; };
struct Running {
    std::uint64_t generation = 0;
    ScreenCapture capture;
    Sender<platform::InputItem> input;
};
}  // namespace capture_state
using CaptureState = std::variant<capture_state::Stopped, capture_state::Starting, capture_state::Running>;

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

void capture_stopped(Engine& engine, const std::string& reason);
void forward_input(Engine& engine, const std::string& session, protocol::PeerMsg msg);

}  // namespace nelvora
