/*
 * Handles the server's messages for every connection and returns the frames to send, without
 * sending anything itself. Three maps share the state. conns_ holds per-connection data, including
 * that connection's session IDs. online_ maps a device ID to the connection holding it. sessions_
 * maps a session ID to its caller and target. on_register, on_connect, end_session and close
 * update these maps together so that both members of a session and the ID holder stay consistent.
 * A connection must be opened before anything else, because text frames, binary frames and closes
 * from unknown connection IDs are ignored.
 */
#include "support/signal_server_registry.h"

#include <cstdio>
#include <utility>
#include <variant>

#include "support/signal_server_messages.h"

namespace nelvora::testsupport {

namespace {

// Device keys are 64 hex digits; anything far longer is not a device.
constexpr std::size_t max_key_size = 1024;

std::vector<Outgoing> reply(ConnId to, std::string text) {
    std::vector<Outgoing> out;
    out.push_back({to, std::move(text)});
    return out;
}

}  // namespace

SignalRegistry::SignalRegistry(DeviceIds ids, std::string ice_servers, RandomFill random, RegistryLimits limits)
    : ids_(std::move(ids)), ice_servers_(std::move(ice_servers)), random_(std::move(random)), limits_(limits) {}

void SignalRegistry::open(ConnId conn, Clock::time_point now) { conns_[conn] = Conn{now}; }

std::vector<Outgoing> SignalRegistry::on_text(ConnId conn, std::string_view text, Clock::time_point now) {
    auto it = conns_.find(conn);
    // Frames from a connection that was never opened, or is already closed, produce nothing.
    if (it == conns_.end()) return {};
    Conn& c = it->second;

    auto msg = read_client_msg(text);
    // A malformed message gets bad-request back to its sender only, and no state changes.
    if (!msg) return reply(conn, write_error("bad-request"));

    if (auto* r = std::get_if<Register>(&*msg)) return on_register(conn, c, r->key);
    // Everything else needs a registration; a replaced connection only keeps its sessions.
    if (auto* k = std::get_if<Connect>(&*msg)) {
        // c.id is empty both before the first registration and after this connection has been
        // replaced.
        if (!c.id) return reply(conn, write_error("bad-request"));
        return on_connect(conn, c, k->to, now);
    }
    if (auto* s = std::get_if<Signal>(&*msg)) {
        // Not a member: dropped, so nobody learns which sessions exist.
        auto other = peer_in(s->session, conn);
        if (!other) return {};
        return reply(*other, write_signal(s->session, s->data));
    }
    // Anything that is not Register, Connect or Signal is handled as Bye.
    const auto& bye = std::get<Bye>(*msg);
    auto other = peer_in(bye.session, conn);
    if (!other) return {};
    // Either member may end the session; a bye from a non-member is ignored in the same way as a
    // signal.
    end_session(bye.session);
    return reply(*other, write_bye(bye.session));
}

std::vector<Outgoing> SignalRegistry::on_binary(ConnId conn) {
    if (!conns_.count(conn)) return {};
    return reply(conn, write_error("bad-request"));
}

std::vector<Outgoing> SignalRegistry::on_register(ConnId conn, Conn& c, const std::string& key) {
    if (key.empty() || key.size() > max_key_size) return reply(conn, write_error("bad-request"));
    std::string id = ids_.id_for(key, random_);
    std::vector<Outgoing> out;

    // A connection that switches keys gives up its former ID.
    if (c.id && *c.id != id) {
        auto held = online_.find(*c.id);
        // The ID is erased only if this connection is still its holder, so it never knocks off a
        // connection that replaced it.
        if (held != online_.end() && held->second == conn) online_.erase(held);
    }
    auto held = online_.find(id);
    // When another connection holds this ID, it loses the ID but stays open with its sessions. It
    // is told "replaced" before the new holder's reply is queued.
    if (held != online_.end() && held->second != conn) {
        conns_.at(held->second).id.reset();
        out.push_back({held->second, write_error("replaced")});
    }
    // Registering the same key again on the same connection just repeats the "registered" reply.
    online_[id] = conn;
    c.id = id;
    // This flag stays true after a replacement or a key switch, so overdue never reports such a
    // connection.
    c.ever_registered = true;
    out.push_back({conn, write_registered(id, ice_servers_)});
    // Tests follow registrations through this log line.
    std::printf("registered %s\n", id.c_str());
    // Flushing makes the line visible right away even when stdout is a pipe and therefore fully
    // buffered.
    std::fflush(stdout);
    return out;
}

// This is a per-connection sliding window. With the strict comparison, an attempt exactly
// connect_window old still counts. A refused attempt is not recorded, but an attempt answered
// "offline" is.
std::vector<Outgoing> SignalRegistry::on_connect(ConnId conn, Conn& c, const std::string& to, Clock::time_point now) {
    while (!c.connects.empty() && now - c.connects.front() > limits_.connect_window) c.connects.pop_front();
    if (static_cast<int>(c.connects.size()) >= limits_.connects_per_window) {
        return reply(conn, write_error("rate-limited"));
    }
    c.connects.push_back(now);

    auto target = online_.find(to);
    // Both an unknown ID and the caller's own ID get "offline", and both still count toward the
    // rate limit.
    if (target == online_.end() || target->second == conn) return reply(conn, write_error("offline"));

    std::string session;
    // A new session ID is drawn until it does not clash with a live session.
    do {
        session = draw_session_id(random_);
    } while (sessions_.count(session));
    sessions_[session] = Session{conn, target->second};
    c.sessions.insert(session);
    // The session is recorded on both members so that close and end_session can find it from
    // either side.
    conns_.at(target->second).sessions.insert(session);

    // The caller hears of its session before the target hears of the caller.
    std::vector<Outgoing> out;
    out.push_back({conn, write_session(session, ice_servers_)});
    // c.id is present here, because on_text calls this method only for a registered connection.
    out.push_back({target->second, write_incoming(session, *c.id)});
    return out;
}

// The result is nothing both for an unknown session and for a non-member, so a caller cannot tell
// the two apart.
std::optional<ConnId> SignalRegistry::peer_in(const std::string& session, ConnId conn) const {
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return std::nullopt;
    if (it->second.caller == conn) return it->second.target;
    if (it->second.target == conn) return it->second.caller;
    return std::nullopt;
}

void SignalRegistry::end_session(const std::string& session) {
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return;
    for (ConnId member : {it->second.caller, it->second.target}) {
        // A member may already have been erased from conns_, hence the lookup.
        if (auto c = conns_.find(member); c != conns_.end()) c->second.sessions.erase(session);
    }
    sessions_.erase(it);
}

std::vector<Outgoing> SignalRegistry::close(ConnId conn) {
    auto it = conns_.find(conn);
    if (it == conns_.end()) return {};
    std::vector<Outgoing> out;
    // The set is copied because end_session erases from the original while this loop runs.
    const std::set<std::string> sessions = it->second.sessions;
    for (const auto& session : sessions) {
        if (auto other = peer_in(session, conn)) out.push_back({*other, write_bye(session)});
        end_session(session);
    }
    if (it->second.id) {
        auto held = online_.find(*it->second.id);
        // The holder check means that closing a replaced connection does not take its successor
        // offline.
        if (held != online_.end() && held->second == conn) online_.erase(held);
    }
    conns_.erase(it);
    return out;
}

// Only connections that never registered are reported, and the strict comparison means one opened
// exactly register_within ago is not yet overdue. Nothing is closed here.
std::vector<ConnId> SignalRegistry::overdue(Clock::time_point now) const {
    std::vector<ConnId> out;
    for (const auto& [conn, c] : conns_) {
        if (!c.ever_registered && now - c.opened > limits_.register_within) out.push_back(conn);
    }
    return out;
}

}  // namespace nelvora::testsupport
