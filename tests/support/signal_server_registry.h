#pragma once
// Who is online under which ID and which sessions join whom: the whole server logic, with no
// sockets. The networking shell feeds it frames and connection events and sends what it returns.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/signal_server_ids.h"

namespace nelvora::testsupport {

using ConnId = std::uint64_t;
using Clock = std::chrono::steady_clock;

struct Outgoing {
    ConnId to = 0;
    std::string text;
    bool operator==(const Outgoing&) const = default;
};

struct RegistryLimits {
    int connects_per_window = 10;
    Clock::duration connect_window = std::chrono::seconds(10);
    Clock::duration register_within = std::chrono::seconds(30);
};

class SignalRegistry {
public:
    // `ice_servers` is the compact JSON array handed out with "registered" and "session".
    SignalRegistry(DeviceIds ids, std::string ice_servers, RandomFill random, RegistryLimits limits = {});

    // A connection finished its WebSocket handshake.
    void open(ConnId conn, Clock::time_point now);
    // One text frame from it.
    std::vector<Outgoing> on_text(ConnId conn, std::string_view text, Clock::time_point now);
    // One binary frame from it: the wire has none.
    std::vector<Outgoing> on_binary(ConnId conn);
    // It is gone; the other member of each of its sessions is told.
    std::vector<Outgoing> close(ConnId conn);

    // Connections that never registered and were opened longer ago than allowed.
    std::vector<ConnId> overdue(Clock::time_point now) const;

private:
    struct Conn {
        Clock::time_point opened;
        bool ever_registered = false;
        std::optional<std::string> id;  // present while this connection holds its ID
        std::deque<Clock::time_point> connects;
        std::set<std::string> sessions;
    };
    struct Session {
        ConnId caller = 0;
        ConnId target = 0;
    };

    std::vector<Outgoing> on_register(ConnId conn, Conn& c, const std::string& key);
    std::vector<Outgoing> on_connect(ConnId conn, Conn& c, const std::string& to, Clock::time_point now);
    // The other member of a session that `conn` belongs to, or nothing.
    std::optional<ConnId> peer_in(const std::string& session, ConnId conn) const;
    void end_session(const std::string& session);

    DeviceIds ids_;
    std::string ice_servers_;
    RandomFill random_;
    RegistryLimits limits_;
    std::map<ConnId, Conn> conns_;
    std::map<std::string, ConnId> online_;  // device ID -> the connection holding it
    std::map<std::string, Session> sessions_;
};

}  // namespace nelvora::testsupport
