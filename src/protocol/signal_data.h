#pragma once
// The records carried inside the signalling messages: SignalData with its Sdp
// and Ice, and IceServer with its Urls.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"
#include "protocol/json.h"
#include "protocol/record_reader.h"

namespace nelvora::protocol {

// A session description: "type" ("offer" or "answer"; any text reads) and the SDP text.
struct Sdp {
    std::string type;
    std::string sdp;
    bool operator==(const Sdp&) const = default;
};

// An ICE candidate. The WebRTC record's sdpMid has no field: that key is skipped on read.
struct Ice {
    std::string candidate;
    std::uint32_t sdp_mline_index = 0;  // JSON key "sdpMLineIndex"
    bool operator==(const Ice&) const = default;
};

// The relayed payload of a signal message; the engine fills exactly one of the two.
struct SignalData {
    std::optional<Sdp> sdp;
    std::optional<Ice> ice;
    bool operator==(const SignalData&) const = default;
};

// One URL or a list of them, read without a tag (One tried first).
struct Urls : std::variant<std::string, std::vector<std::string>> {
    using variant::variant;
    using One = std::string;
    using Many = std::vector<std::string>;
};

// A STUN or TURN server from "iceServers".
struct IceServer {
    Urls urls;
    std::optional<std::string> username;
    std::optional<std::string> credential;
    bool operator==(const IceServer&) const = default;
};

// Readers of buffered JSON values. The context only places faults (line and column).
Result<SignalData> read_signal_data(const json::Value& v, const ReadContext& ctx = ReadContext());
Result<Sdp> read_sdp(const json::Value& v, const ReadContext& ctx = ReadContext());
Result<Ice> read_ice(const json::Value& v, const ReadContext& ctx = ReadContext());
Result<IceServer> read_ice_server(const json::Value& v, const ReadContext& ctx = ReadContext());
Result<Urls> read_urls(const json::Value& v, const ReadContext& ctx = ReadContext());
// "iceServers": an array (null is invalid) of IceServer objects.
Result<std::vector<IceServer>> read_ice_servers(const json::Value& v, const ReadContext& ctx = ReadContext());

// Writers (compact, fields in declared order; SignalData leaves out absent fields).
void write_sdp(std::string& out, const Sdp& sdp);
void write_ice(std::string& out, const Ice& ice);
void write_signal_data(std::string& out, const SignalData& data);

// The same readers and writers under the names the record walks of record_reader.h and
// record_writer.h call, for the messages that carry these records.
Status read_field(const ReadContext& ctx, const json::Value& v, SignalData& out);
Status read_field(const ReadContext& ctx, const json::Value& v, Sdp& out);
Status read_field(const ReadContext& ctx, const json::Value& v, Ice& out);
Status read_field(const ReadContext& ctx, const json::Value& v, IceServer& out);
Status read_field(const ReadContext& ctx, const json::Value& v, Urls& out);
void write_value(std::string& out, const SignalData& data);
void write_value(std::string& out, const Sdp& sdp);
void write_value(std::string& out, const Ice& ice);

}  // namespace nelvora::protocol
