#pragma once
// The record of the "control" data channel between host and controller.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"

namespace nelvora::protocol {

namespace peer_msg {
// Host, once per session: handshake version (always 1), Base64 nonce, the stored salt text.
struct Challenge {
    std::uint32_t v = 1;
    std::string nonce;
    std::string salt;
    bool operator==(const Challenge&) const = default;
};
// Host's answer to Auth: acceptance (ok, proof, name, platform) or refusal (reason).
struct Result {
    bool ok = false;
    std::optional<std::string> proof;
    std::optional<std::string> reason;
    std::optional<std::string> name;
    std::optional<std::string> platform;
    bool operator==(const Result&) const = default;
};
// Controller's proof.
struct Auth {
    std::string proof;
    bool operator==(const Auth&) const = default;
};
// Pointer moved to (x, y), fractions of the remote picture.
struct Mm {
    double x = 0;
    double y = 0;
    bool operator==(const Mm&) const = default;
};
// Button b (0 primary, 1 middle, 2 secondary) pressed at (x, y).
struct Md {
    std::uint8_t b = 0;
    double x = 0;
    double y = 0;
    bool operator==(const Md&) const = default;
};
// Button b released at (x, y).
struct Mu {
    std::uint8_t b = 0;
    double x = 0;
    double y = 0;
    bool operator==(const Mu&) const = default;
};
// Wheel turned by (dx, dy).
struct Wh {
    double dx = 0;
    double dy = 0;
    bool operator==(const Wh&) const = default;
};
// Key pressed; r marks an automatic repeat.
struct Kd {
    std::string code;
    bool r = false;
    bool operator==(const Kd&) const = default;
};
// Key released.
struct Ku {
    std::string code;
    bool operator==(const Ku&) const = default;
};
// Text to type at the host.
struct Text {
    std::string s;
    bool operator==(const Text&) const = default;
};
// A named action: "back", "home" or "recents".
struct Act {
    std::string a;
    bool operator==(const Act&) const = default;
};
// The sender ends the session.
struct Bye {
    std::optional<std::string> reason;
    bool operator==(const Bye&) const = default;
};
}  // namespace peer_msg

// Tagged with "t"; variants in declared order.
struct PeerMsg : std::variant<peer_msg::Challenge, peer_msg::Result, peer_msg::Auth, peer_msg::Mm, peer_msg::Md,
                              peer_msg::Mu, peer_msg::Wh, peer_msg::Kd, peer_msg::Ku, peer_msg::Text,
                              peer_msg::Act, peer_msg::Bye> {
    using variant::variant;
    using Challenge = peer_msg::Challenge;
    using Result = peer_msg::Result;
    using Auth = peer_msg::Auth;
    using Mm = peer_msg::Mm;
    using Md = peer_msg::Md;
    using Mu = peer_msg::Mu;
    using Wh = peer_msg::Wh;
    using Kd = peer_msg::Kd;
    using Ku = peer_msg::Ku;
    using Text = peer_msg::Text;
    using Act = peer_msg::Act;
    using Bye = peer_msg::Bye;
};

// Appends the message's compact JSON text to out; cannot fail.
void write_peer_msg(const PeerMsg& msg, std::string& out);

// One "control" string message as a PeerMsg, or an error value; never a partial message.
nelvora::Result<PeerMsg> read_peer_msg(std::string_view text);

}  // namespace nelvora::protocol
