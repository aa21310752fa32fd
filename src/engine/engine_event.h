#pragma once
// What the engine's workers post into its event queue.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "capture/screen_capture.h"
#include "core/queue.h"
#include "shared/peer_event.h"
#include "platform/input_item.h"
#include "signal/signal_event.h"

namespace nelvora {

namespace engine_event {
struct Signal { SignalEvent event; };
struct HostPeerEvent { std::string session; PeerEvent event; };
struct ViewerPeerEvent { PeerEvent event; std::uint64_t generation = 0; };
// A capture start's outcome. `generation` names the start, so a late result of an older start
// never replaces or stops a newer capture.
struct CaptureStarted {
    ScreenCapture capture;
    Sender<platform::InputItem> input;
    std::optional<std::string> portal_token;
};
struct CaptureReady {
    std::uint64_t generation = 0;
    std::variant<CaptureStarted, std::string> outcome;  // the started capture, or the error line
};
struct CaptureFailed { std::uint64_t generation = 0; std::string reason; };
struct KeyframeRequest {};
struct ServerFound { std::string url; };
}  // namespace engine_event

using EngineEvent = std::variant<engine_event::Signal, engine_event::HostPeerEvent, engine_event::ViewerPeerEvent,
                                 engine_event::CaptureReady, engine_event::CaptureFailed,
                                 engine_event::KeyframeRequest, engine_event::ServerFound>;

}  // namespace nelvora
