#pragma once
// What the engine puts into the input queue of a running capture.

#include <string>
#include <variant>

#include "protocol/peer_msg.h"

namespace nelvora::platform {

// One input message from the controller of a session.
struct InputFrom {
    std::string session;
    protocol::PeerMsg msg;
    bool operator==(const InputFrom&) const = default;
};

// The session has ended: the keys and buttons it still holds are released.
struct ReleaseAll {
    std::string session;
    bool operator==(const ReleaseAll&) const = default;
};

using InputItem = std::variant<InputFrom, ReleaseAll>;

}  // namespace nelvora::platform
