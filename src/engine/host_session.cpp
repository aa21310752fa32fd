// Host sessions and the access check, all on the engine thread.

#include "engine/host_session.h"

#include "config/device_name.h"
#include "core/overloaded.h"
#include "crypto/base64.h"
#include "crypto/ct_eq.h"
#include "crypto/fingerprint.h"
#include "crypto/proof.h"
#include "crypto/random.h"
#include "engine/engine_state.h"
#include "engine/server_link.h"

namespace nelvora {
namespace {

namespace msg = protocol::peer_msg;

// Wrong proofs from all sessions are counted inside this sliding span, and eight within it lock
// out every new proof.
constexpr auto failure_window_span = std::chrono::seconds(300);
constexpr std::size_t failure_window_limit = 8;
// The third wrong proof in a session ends it with too-many-tries; after the first and second the
// controller gets wrong-password and may try again.
constexpr std::uint32_t tries_per_session = 3;
// A session still in Handshake this long after since is closed; AwaitingApproval instead has its
// own 60 s limit, which ends in Deny.
constexpr auto handshake_limit = std::chrono::seconds(120);
constexpr auto approval_limit = std::chrono::seconds(60);
// Delay between the Result sent by reject_session and the session's close_at.
constexpr auto refusal_grace = std::chrono::seconds(1);

// Returns a pointer into the map, which stays valid only until that entry is erased, as
// end_host_session does.
HostSession* find(Engine& engine, const std::string& session) {
    auto it = engine.hosts.find(session);
    return it == engine.hosts.end() ? nullptr : &it->second;
}

void emit_controllers(Engine& engine) { emit(engine, ui_event::Controllers{controller_list(engine.hosts)}); }

// The callback captures a copy of the event sender and the session id rather than the engine, so
// it touches no engine state; each event is queued as a HostPeerEvent tagged with its session.
PeerCallback host_peer_callback(Engine& engine, const std::string& session) {
    auto events = engine.events_tx;
    return [events, session](PeerEvent event) { events.send(engine_event::HostPeerEvent{session, std::move(event)}); };
}

void on_control_text(Engine& engine, const std::string& session, const std::string& text) {
    // Text that does not parse, and text for a session that has already gone, are ignored without
    // a reply.
    auto parsed = protocol::read_peer_msg(text);
    if (!parsed) return;
    HostSession* s = find(engine, session);
    if (!s) return;
    std::visit(Overloaded{
                   [&](msg::Auth& auth) {
                       // Auth counts only in Handshake and before any final refusal, so a proof
                       // that arrives after approval was requested, or after a rejection, is
                       // dropped.
                       if (s->state == HostState::Handshake && !s->refused) verify_auth(engine, session, auth.proof);
                   },
                   [&](msg::Bye&) { end_host_session(engine, session); },
                   [&](msg::Challenge&) {},
                   [&](msg::Result&) {},
                   [&](auto& input) {
                       // Every message kind not listed above is treated as input, and it reaches
                       // the capture only once the session is Connected.
                       if (s->state == HostState::Connected) forward_input(engine, session, std::move(input));
                   },
               },
               *parsed);
}

}  // namespace

void on_incoming(Engine& engine, const std::string& session, const std::optional<std::string>& from) {
    // A repeated id ends the old session properly before the new one takes its place.
    if (engine.hosts.count(session)) end_host_session(engine, session);
    // This check runs after any old entry with the same id has been removed, so a reused id never
    // counts twice; with four sessions already open, the new one is turned away at the server.
    if (engine.hosts.size() >= MAX_HOST_SESSIONS) {
        bye_to_server(engine, session);
        return;
    }
    auto events = engine.events_tx;
    // The second callback turns the peer's key-frame requests into KeyframeRequest engine events.
    auto peer = build_host_peer(engine.ice_servers, host_peer_callback(engine, session),
                                [events] { events.send(engine_event::KeyframeRequest{}); });
    if (!peer) {
        emit(engine, ui_event::Host{host_report::PeerFailed{peer.error().display()}});
        bye_to_server(engine, session);
        return;
    }
    HostSession s{.peer = std::move(*peer)};
    s.from = from;
    // Starts the 120 s handshake clock that host_timeout checks.
    s.since = engine.now();
    // A fresh 16-byte nonce for each session is sent in the Challenge and is one input of the
    // proofs that verify_auth checks.
    s.nonce = random_bytes(16);
    engine.hosts.emplace(session, std::move(s));
}

void on_host_peer_event(Engine& engine, const std::string& session, PeerEvent event) {
    HostSession* s = find(engine, session);
    if (!s) return;
    std::visit(Overloaded{
                   [&](peer_event::LocalSdp& e) {
                       // The fingerprint of the SDP this side sent; a session without it is
                       // refused as handshake in verify_auth.
                       s->local_fp = sdp_fingerprint(e.sdp);
                       send_signal(engine, session, protocol::SignalData{protocol::Sdp{e.kind, e.sdp}, std::nullopt});
                   },
                   [&](peer_event::LocalIce& e) {
                       send_signal(engine, session, protocol::SignalData{std::nullopt, protocol::Ice{e.candidate, e.mline}});
                   },
                   [&](peer_event::ControlOpen&) {
                       // From here on, end_host_session and on_host_bye no longer act on the
                       // server session; its end is left to peer events and timers.
                       s->challenged = true;
                       engine.send_to_peer(s->peer, msg::Challenge{1, base64_encode(s->nonce), engine.config.salt});
                   },
                   [&](peer_event::ControlText& e) { on_control_text(engine, session, e.text); },
                   [&](peer_event::Closed&) { end_host_session(engine, session); },
                   [&](peer_event::Failed&) {
                       // A link cut one way only still carries this the other way: the
                       // controller, still hearing the picture, ends now rather than when it goes.
                       engine.send_to_peer(s->peer, msg::Bye{"connection lost"});
                       end_host_session(engine, session, Closing::AfterBye);
                   },
               },
               event);
}

void on_host_signal(Engine& engine, const std::string& session, const protocol::SignalData& data) {
    // Only an SDP of type answer is applied, and its fingerprint is recorded before applying it,
    // so verify_auth can compare it with the DTLS peer.
    if (data.sdp && data.sdp->type == "answer") {
        HostSession* s = find(engine, session);
        if (!s) return;
        s->remote_fp = sdp_fingerprint(data.sdp->sdp);
        // If the answer cannot be applied, the session ends at once and any ICE candidate in the
        // same message is skipped.
        if (!set_remote_description(s->peer, "answer", data.sdp->sdp, host_peer_callback(engine, session))) {
            end_host_session(engine, session);
            return;
        }
    }
    if (data.ice) {
        // Candidates for a session that no longer exists are dropped.
        if (HostSession* s = find(engine, session)) add_ice_candidate(s->peer, data.ice->sdp_mline_index, data.ice->candidate);
    }
}

void on_host_bye(Engine& engine, const std::string& session) {
    HostSession* s = find(engine, session);
    // A server Bye ends only a session that has not yet been challenged.
    if (s && !s->challenged) end_host_session(engine, session);
}

AuthCheck check_proof(const Key& otp_key, const std::optional<std::string>& permanent_k1, const Bytes& nonce,
                      const std::string& offer_fp, const std::string& answer_fp, const std::string& proof) {
    // The one-time key is always tried; the permanent key is added only when it decodes to exactly
    // 32 bytes, and is otherwise skipped without error.
    std::vector<Key> keys{otp_key};
    if (permanent_k1) {
        auto decoded = base64_decode(*permanent_k1);
        if (decoded && decoded->size() == 32) {
            Key k{};
            std::copy(decoded->begin(), decoded->end(), k.begin());
            keys.push_back(k);
        }
    }
    AuthCheck check;
    for (const Key& key : keys) {  // every candidate is computed and compared; the later match wins
        Proofs proofs = derive_proofs(key, nonce, offer_fp, answer_fp);
        if (ct_eq(std::string_view(proofs.controller), std::string_view(proof))) {
            check.matched = true;
            check.host_proof = std::move(proofs.host);
        }
    }
    return check;
}

void verify_auth(Engine& engine, const std::string& session, const std::string& proof) {
    const Instant now = engine.now();
    auto& window = engine.failure_window;
    while (!window.empty() && older_than(window.front(), now, failure_window_span)) window.pop_front();
    // Entries older than 300 s were just dropped, and this check comes before the session lookup,
    // so it applies to every session. For example, eight failures between 0 and 70 s lock out a
    // proof at 200 s; at 301 s the first has aged out, seven remain, and proofs are checked again.
    if (window.size() >= failure_window_limit) {
        reject_session(engine, session, "locked");
        return;
    }
    HostSession* s = find(engine, session);
    if (!s) return;
    // The fingerprint from the answer counts only if the DTLS peer actually holds that
    // certificate; if either fingerprint is missing, the session is refused without using up a
    // try.
    auto remote_fp = verified_fingerprint(engine, s->peer, s->remote_fp);
    if (!s->local_fp || !remote_fp) {
        reject_session(engine, session, "handshake");
        return;
    }
    // The local offer and the remote answer fingerprints are bound into the proof in that order.
    AuthCheck check = check_proof(engine.otp_key, engine.config.permanent_k1, s->nonce, *s->local_fp, *remote_fp, proof);
    if (!check.matched) {
        s->failures += 1;
        // Only wrong proofs enter the shared window; lockout and handshake refusals do not add to
        // it.
        window.push_back(now);
        if (s->failures < tries_per_session) {
            engine.send_to_peer(s->peer, msg::Result{.ok = false, .reason = "wrong-password"});
        } else {
            reject_session(engine, session, "too-many-tries");
        }
        return;
    }
    // The proof stays on the session until accept_session sends it, which may be much later when
    // approval is asked.
    s->host_proof = std::move(check.host_proof);
    if (engine.config.ask_before_allow) {
        if (engine.options.no_window) {
            // Nobody can answer without the window: refuse rather than let the controller in unasked.
            if (!engine.said_asking_needs_window) {
                emit(engine, ui_event::Host{host_report::AskingNeedsWindow{}});
                engine.said_asking_needs_window = true;
            }
            reject_session(engine, session, "denied");
            return;
        }
        // since is reset so that the 60 s approval limit counts from the correct proof, not from
        // the incoming request.
        s->state = HostState::AwaitingApproval;
        s->since = now;
        emit(engine, ui_event::Incoming{session, s->from});
        return;
    }
    accept_session(engine, session);
}

void accept_session(Engine& engine, const std::string& session) {
    HostSession* s = find(engine, session);
    if (!s) return;
    s->state = HostState::Connected;
    s->peer.authenticated->store(true);
    auto proof = std::move(s->host_proof);
    // Moving the proof out and resetting the optional means the host proof is sent at most once
    // and is not kept afterwards.
    s->host_proof.reset();
    engine.send_to_peer(s->peer, msg::Result{.ok = true, .proof = proof, .name = device_name(), .platform = "linux"});
    emit(engine, ui_event::Host{host_report::Joined{s->from}});
    // This runs after the state becomes Connected, so the session is already counted among the
    // connected peers when the capture attaches them.
    join_capture(engine, session);
    emit_controllers(engine);
}

void reject_session(Engine& engine, const std::string& session, const std::string& reason) {
    HostSession* s = find(engine, session);
    if (!s) return;
    engine.send_to_peer(s->peer, msg::Result{.ok = false, .reason = reason});
    // A refusal does not erase the session: it returns to Handshake with refused set, drops out of
    // controller_list, and host_timeout closes it 1 s later.
    s->close_at = engine.now() + refusal_grace;
    s->state = HostState::Handshake;
    s->refused = true;
}

void end_host_session(Engine& engine, const std::string& session, Closing how) {
    auto it = engine.hosts.find(session);
    if (it == engine.hosts.end()) return;
    // The entry is moved out and erased first, so leave_capture and emit_controllers see it gone,
    // and a second end for the same id does nothing.
    HostSession s = std::move(it->second);
    engine.hosts.erase(it);
    if (!s.challenged) bye_to_server(engine, session);
    leave_capture(engine, s.peer.appsrc.get(), session);
    // Left is reported only for a session that had been Connected, matching the Joined sent by
    // accept_session.
    if (s.state == HostState::Connected) emit(engine, ui_event::Host{host_report::Left{s.from}});
    close_peer(std::move(s.peer), how);
    emit_controllers(engine);
}

Timeout host_timeout(Instant now, const HostSession& s) {
    // An explicit close_at takes precedence over the state limits; for example, a refused session
    // is closed 1 s after the refusal even though its 120 s handshake limit is far off.
    if (s.close_at && now >= *s.close_at) return Timeout::Close;
    if (s.state == HostState::Handshake && older_than(s.since, now, handshake_limit)) return Timeout::Close;
    if (s.state == HostState::AwaitingApproval && older_than(s.since, now, approval_limit)) return Timeout::Deny;
    return Timeout::None;
}

std::vector<std::pair<std::string, bool>> expired_sessions(const HostSessions& hosts, Instant now) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& [id, s] : hosts) {
        Timeout t = host_timeout(now, s);
        // The bool is true for Deny and false for Close.
        if (t != Timeout::None) out.emplace_back(id, t == Timeout::Deny);
    }
    return out;
}

std::vector<ControllerInfo> controller_list(const HostSessions& hosts) {
    std::vector<ControllerInfo> list;
    for (const auto& [id, s] : hosts) {
        // Sessions still in Handshake are left out; sessions awaiting approval and connected ones
        // are listed, with a flag telling which is which.
        if (s.state == HostState::Handshake) continue;
        list.push_back(ControllerInfo{id, s.from, s.state == HostState::Connected});
    }
    return list;
}

void answer_request(Engine& engine, const std::string& session, bool allow) {
    HostSession* s = find(engine, session);
    // An answer for a session no longer awaiting approval, such as one that has timed out or
    // ended, is ignored.
    if (!s || s->state != HostState::AwaitingApproval) return;
    if (allow) {
        accept_session(engine, session);
    } else {
        reject_session(engine, session, "denied");
    }
}

void kick_session(Engine& engine, const std::string& session) {
    HostSession* s = find(engine, session);
    if (!s) return;
    engine.send_to_peer(s->peer, msg::Bye{"the host ended the session"});
    // The Bye goes out before the session is erased, and AfterBye tells close_peer that it was
    // sent.
    end_host_session(engine, session, Closing::AfterBye);
}

}  // namespace nelvora
