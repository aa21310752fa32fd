#pragma once
// The one shared screen capture: starting it, attaching peers, failures, input. It sees only its
// own state and the parts handed to it; engine/host_capture.h hands them over.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "capture/capture_settings.h"
#include "capture/screen_capture.h"
#include "core/queue.h"
#include "engine/engine_event.h"
#include "platform/input_item.h"
#include "protocol/peer_msg.h"

namespace nelvora {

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

struct ScreenSharing {
    CaptureState state;
    std::uint64_t generation = 0;  // numbers each capture start
    // Where a closed capture goes down: its state change waits for its streaming threads and its
    // screen feed, which the engine thread does not. Without one (tests) it goes down at once.
    boost::asio::thread_pool* teardown = nullptr;
};

// What a capture start needs: where its input task runs, the pool its pipeline starts on (it
// may block), the queue its outcome comes back on, and the settings it runs with.
struct CaptureStart {
    boost::asio::any_io_executor executor;
    boost::asio::thread_pool* blocking = nullptr;
    Sender<EngineEvent> events;
    bool test_source = false;
    CaptureSettings settings;
    std::optional<std::string> portal_token;
};

// Keeps a portal token a capture start was granted, for the next start.
using TokenSaver = std::function<void(const std::string& token)>;

// A session let in asks for the capture: a stopped one starts, a running one feeds `appsrc` (a
// starting one attaches every connected peer once it runs).
void ask_for_capture(ScreenSharing& sharing, const CaptureStart& start, GstElement* appsrc);
// A session ending detaches its RTP source and lets go of the input it still holds.
void detach_from_capture(ScreenSharing& sharing, GstElement* appsrc, const std::string& session);
// With no connected session left, a running capture without subscribers is closed; a starting
// one runs on, for whoever is connected when it is ready (nobody: it is closed then).
void close_unused_capture(ScreenSharing& sharing, bool any_connected);

// A start's outcome. `peers` holds an appsrc (or null) for each connected session: none, and a
// wanted capture closes at once. The encoder's name when the capture now runs, the error line when the
// wanted start failed (the caller stops the sessions), nothing when the outcome was stale.
struct CaptureRunning { std::string encoder; };
struct CaptureStartFailed { std::string reason; };
using ReadyOutcome = std::variant<std::monostate, CaptureRunning, CaptureStartFailed>;
ReadyOutcome on_capture_ready(ScreenSharing& sharing, engine_event::CaptureReady ready,
                              const std::vector<GstElement*>& peers, const std::optional<std::string>& saved_token,
                              const TokenSaver& save_token);

// True when the failure is the running capture's: it is closed, and the caller stops the sessions.
bool on_capture_failed(ScreenSharing& sharing, const engine_event::CaptureFailed& failed);
void request_key_frame(ScreenSharing& sharing);
// Closes a running capture (on the teardown pool) and its input queue, or forgets a starting one.
void stop_capture(ScreenSharing& sharing);
// Input during a start or after a stop is dropped.
void forward_input(ScreenSharing& sharing, const std::string& session, protocol::PeerMsg msg);

}  // namespace nelvora
