#pragma once
// The server's side of the signalling wire: it reads what devices send and writes what they read.

#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"
#include "protocol/json.h"

namespace nelvora::testsupport {

struct Register {
    std::string key;
};
struct Connect {
    std::string to;
};
struct Signal {
    std::string session;
    json::Value data;  // always an object
};
struct Bye {
    std::string session;
};
using ClientMsg = std::variant<Register, Connect, Signal, Bye>;

// One text frame from a device, by the strict reading rules: "type" anywhere but once, known
// fields at most once and of the right kind, unknown keys skipped.
Result<ClientMsg> read_client_msg(std::string_view text);

// A parsed value written back compactly; numbers keep their literal.
void write_value(std::string& out, const json::Value& v);

// The server's messages, compact, keys in wire order. `ice_servers` is a compact JSON array.
std::string write_registered(std::string_view id, std::string_view ice_servers);
std::string write_session(std::string_view session, std::string_view ice_servers);
std::string write_incoming(std::string_view session, std::string_view from);
std::string write_signal(std::string_view session, const json::Value& data);
std::string write_bye(std::string_view session);
std::string write_error(std::string_view code);

}  // namespace nelvora::testsupport
