#pragma once
// What the signalling server sends to this program. Only ever read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"
#include "protocol/signal_data.h"

namespace nelvora::protocol {

namespace server_msg {
// The server accepted the register message; `id` is this device's ID.
struct Registered {
    std::string id;
    std::vector<IceServer> ice_servers;  // "iceServers"; absent gives an empty list
    bool operator==(const Registered&) const = default;
};
// The server opened the outgoing session that connect asked for.
struct Session {
    std::string session;
    std::vector<IceServer> ice_servers;  // "iceServers"; absent gives an empty list
    bool operator==(const Session&) const = default;
};
// Another device asks to control this one; `from` is its device ID as the server names it.
struct Incoming {
    std::string session;
    std::optional<std::string> from;
    bool operator==(const Incoming&) const = default;
};
// The session's peer relayed a session description or an ICE candidate.
struct Signal {
    std::string session;
    SignalData data;
    bool operator==(const Signal&) const = default;
};
// The session's peer left.
struct Bye {
    std::string session;
    bool operator==(const Bye&) const = default;
};
// A short code from the server ("offline", "replaced", "rate-limited", others ignored).
struct Error {
    std::string code;
    bool operator==(const Error&) const = default;
};
}  // namespace server_msg

// Tagged with "type"; variants in declared order (server_msg_tag gives their numbers).
struct ServerMsg : std::variant<server_msg::Registered, server_msg::Session, server_msg::Incoming,
                                server_msg::Signal, server_msg::Bye, server_msg::Error> {
    using variant::variant;
    using Registered = server_msg::Registered;
    using Session = server_msg::Session;
    using Incoming = server_msg::Incoming;
    using Signal = server_msg::Signal;
    using Bye = server_msg::Bye;
    using Error = server_msg::Error;
};

// One received text frame as a ServerMsg, or an error value; never a partial message.
Result<ServerMsg> read_server_msg(std::string_view text);

// The variant number (0 to 5, declared order) of a "type" text, matched exactly, or an error.
Result<std::size_t> server_msg_tag(std::string_view type);

}  // namespace nelvora::protocol
