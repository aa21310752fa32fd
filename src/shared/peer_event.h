#pragma once
// What a peer connection reports to its owner, from GStreamer's threads.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace nelvora {

namespace peer_event {
struct LocalSdp { std::string sdp; std::string kind; };  // kind: "offer" or "answer"
struct LocalIce { std::string candidate; std::uint32_t mline = 0; };
struct ControlOpen {};
struct ControlText { std::string text; };
struct Closed {};
struct Failed { std::string reason; };
}  // namespace peer_event

using PeerEvent = std::variant<peer_event::LocalSdp, peer_event::LocalIce, peer_event::ControlOpen,
                               peer_event::ControlText, peer_event::Closed, peer_event::Failed>;

// Thread-safe: called from any GStreamer thread; copies are handed to every closure.
using PeerCallback = std::function<void(PeerEvent)>;

// Asks the window to repaint; callable from any thread.
using WakeCallback = std::function<void()>;

}  // namespace nelvora
