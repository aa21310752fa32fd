#pragma once
// What this program sends to the signalling server. Only ever written.

#include <string>
#include <variant>

#include "protocol/signal_data.h"

namespace nelvora::protocol {

namespace client_msg {
// The first message on every connection: the device key of the settings.
struct Register {
    std::string key;
    bool operator==(const Register&) const = default;
};
// Ask for a session with the device whose ID is `to` (digits only).
struct Connect {
    std::string to;
    bool operator==(const Connect&) const = default;
};
// A local session description or ICE candidate for the session's peer.
struct Signal {
    std::string session;
    SignalData data;
    bool operator==(const Signal&) const = default;
};
// Leave or refuse a session.
struct Bye {
    std::string session;
    bool operator==(const Bye&) const = default;
};
}  // namespace client_msg

// Tagged with "type": "register", "connect", "signal", "bye".
struct ClientMsg : std::variant<client_msg::Register, client_msg::Connect, client_msg::Signal, client_msg::Bye> {
    using variant::variant;
    using Register = client_msg::Register;
    using Connect = client_msg::Connect;
    using Signal = client_msg::Signal;
    using Bye = client_msg::Bye;
};

// The message's compact JSON text; never fails.
std::string write_client_msg(const ClientMsg& msg);
// The same, appended to out.
void write_client_msg(const ClientMsg& msg, std::string& out);

}  // namespace nelvora::protocol
