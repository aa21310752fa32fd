// The outgoing session on the engine thread: connect, negotiate, prove, verify, end.

#include "engine/outgoing_session.h"

#include <boost/asio/post.hpp>

#include "config/recent.h"
#include "core/overloaded.h"
#include "core/text.h"
#include "crypto/base64.h"
#include "crypto/ct_eq.h"
#include "crypto/fingerprint.h"
#include "crypto/proof.h"
#include "engine/engine_state.h"
#include "engine/server_link.h"
#include "peer/media_warm_up.h"

namespace nelvora {
namespace {

namespace msg = protocol::peer_msg;

constexpr auto challenge_limit = std::chrono::seconds(30);
// A set-up still without a challenge this long after the connect has stalled in a handshake
// that its own timers back off from; a new attempt starts afresh, inside the same 30 s.
constexpr auto retry_limit = std::chrono::seconds(10);

void emit_status(Engine& engine, SessionStatus status) { emit(engine, ui_event::Session{std::move(status)}); }

void emit_ended(Engine& engine, const std::string& reason) { emit_status(engine, session_status::Ended{reason}); }

PeerCallback viewer_peer_callback(Engine& engine, std::uint64_t generation) {
    auto events = engine.events_tx;
    return [events, generation](PeerEvent event) {
        events.send(engine_event::ViewerPeerEvent{std::move(event), generation});
    };
}

std::string refusal_text(const std::optional<std::string>& reason) {
    if (reason == "denied") return "The other side declined the connection.";
    if (reason == "locked") return "Too many wrong passwords. That device is refusing connections for a few minutes.";
    if (reason == "too-many-tries") return "Wrong password too many times.";
    return "The connection was refused.";
}

void on_result(Engine& engine, const msg::Result& result) {
    ViewerSession& out = *engine.outgoing;
    if (!result.ok) {
        if (result.reason == "wrong-password") {
            emit_status(engine, session_status::NeedPassword{true});
        } else {
            end_outgoing(engine, refusal_text(result.reason));
        }
        return;
    }
    if (!out.host_proof || !result.proof ||
        !ct_eq(std::string_view(*out.host_proof), std::string_view(*result.proof))) {
        end_outgoing(engine, "Security check failed: the other side could not prove its identity.");
        return;
    }
    out.authed = true;
    add_recent(engine.config, out.target);
    emit(engine, ui_event::Settings{engine.config});
    emit_status(engine, session_status::Connected{result.name.value_or(""), result.platform.value_or("")});
}

void on_control_text(Engine& engine, const std::string& text) {
    auto parsed = protocol::read_peer_msg(text);
    if (!parsed) return;
    std::visit(Overloaded{
                   [&](msg::Challenge& c) {
                       auto nonce = base64_decode(c.nonce);
                       auto salt = base64_decode(c.salt);
                       if (!nonce || !salt) return;
                       engine.outgoing->challenge = ViewerSession::Challenge{std::move(*nonce), std::move(*salt)};
                       emit_status(engine, session_status::NeedPassword{false});
                   },
                   [&](msg::Result& r) { on_result(engine, r); },
                   [&](msg::Bye& b) { end_outgoing(engine, b.reason.value_or("The other side ended the session.")); },
                   [&](auto&) {},
               },
               *parsed);
}

// Starts the one new attempt of a set-up that failed, stalled or was hung up on before the
// host's challenge: a new session at the server, without a word to the front end, which still
// sees it connecting.
// False when there is nothing to retry or the new attempt was already made.
bool retry_once(Engine& engine) {
    if (!engine.outgoing || engine.outgoing->challenge || engine.outgoing->retried) return false;
    ViewerSession old = std::move(*engine.outgoing);
    engine.outgoing.reset();
    if (old.session) bye_to_server(engine, *old.session);
    if (old.peer) close_peer(std::move(*old.peer));
    clear_frame(*engine.viewer);
    engine.connect_count += 1;
    if (engine.link) send_to_server(*engine.link, protocol::client_msg::Connect{old.target});
    ViewerSession out;
    out.target = std::move(old.target);
    out.started = old.started;
    out.generation = engine.connect_count;
    out.retried = true;
    engine.outgoing.emplace(std::move(out));
    return true;
}

}  // namespace

void connect_to(Engine& engine, const std::string& typed) {
    const std::string id = digits_only(typed);
    if (engine.outgoing) end_outgoing(engine, "");
    if (!engine.registered) {
        emit_ended(engine, "Not connected to the server yet.");
        return;
    }
    if (id.empty() || id == engine.own_id) {
        emit_ended(engine, "Enter the ID of another device.");
        return;
    }
    engine.connect_count += 1;
    if (engine.link) send_to_server(*engine.link, protocol::client_msg::Connect{id});
    ViewerSession out;
    out.target = id;
    out.started = engine.now();
    out.generation = engine.connect_count;
    engine.outgoing.emplace(std::move(out));
    emit_status(engine, session_status::Connecting{});
}

void on_session(Engine& engine, const std::string& session, const std::vector<protocol::IceServer>& ice_servers) {
    if (!engine.outgoing || engine.outgoing->session) {
        bye_to_server(engine, session);
        return;
    }
    auto waker = engine.waker;
    auto peer = build_viewer_peer(ice_servers, viewer_peer_callback(engine, engine.outgoing->generation),
                                  engine.viewer, [waker] { wake_ui(*waker); });
    if (!peer) {
        end_outgoing(engine, peer.error().display());
        return;
    }
    engine.outgoing->session = session;
    if (engine.outgoing->peer) close_peer(std::move(*engine.outgoing->peer));
    engine.outgoing->peer.emplace(std::move(*peer));
}

void on_outgoing_signal(Engine& engine, const protocol::SignalData& data) {
    ViewerSession& out = *engine.outgoing;
    if (data.sdp && data.sdp->type == "offer") {
        out.offer_fp = sdp_fingerprint(data.sdp->sdp);
        auto applied = set_remote_description(*out.peer, "offer", data.sdp->sdp,
                                              viewer_peer_callback(engine, out.generation));
        if (!applied) {
            end_outgoing(engine, applied.error().display());
            return;
        }
    }
    if (data.ice && engine.outgoing && engine.outgoing->peer) {
        add_ice_candidate(*engine.outgoing->peer, data.ice->sdp_mline_index, data.ice->candidate);
    }
}

void on_outgoing_bye(Engine& engine, const std::string& session) {
    if (engine.outgoing && engine.outgoing->session == session && !engine.outgoing->challenge) {
        // A host whose own side of the set-up failed (its connection checks lost on a poor link)
        // hangs up before our peer notices anything: that is a failed set-up like any other.
        if (!retry_once(engine)) end_outgoing(engine, "The other device hung up.");
    }
}

void on_viewer_peer_event(Engine& engine, std::uint64_t generation, PeerEvent event) {
    if (!engine.outgoing || engine.outgoing->generation != generation) return;
    ViewerSession& out = *engine.outgoing;
    const std::string session = out.session.value_or("");
    std::visit(Overloaded{
                   [&](peer_event::LocalSdp& e) {
                       out.answer_fp = sdp_fingerprint(e.sdp);
                       send_signal(engine, session, protocol::SignalData{protocol::Sdp{e.kind, e.sdp}, std::nullopt});
                       // Loaded while the connection is checked, not on the video's streaming thread.
                       if (engine.blocking) boost::asio::post(*engine.blocking, [] { warm_up_decoder(); });
                   },
                   [&](peer_event::LocalIce& e) {
                       send_signal(engine, session, protocol::SignalData{std::nullopt, protocol::Ice{e.candidate, e.mline}});
                   },
                   [&](peer_event::ControlOpen&) {},  // the host speaks first
                   [&](peer_event::ControlText& e) { on_control_text(engine, e.text); },
                   [&](peer_event::Closed&) {
                       if (!retry_once(engine)) end_outgoing(engine, "The other side ended the session.");
                   },
                   [&](peer_event::Failed& e) {
                       if (retry_once(engine)) return;
                       // As the host does: a link cut one way only still carries the Bye the other way.
                       const bool said_bye = out.peer.has_value();
                       if (said_bye) engine.send_to_peer(*out.peer, msg::Bye{});
                       end_outgoing(engine, "Connection lost (" + e.reason + ").",
                                    said_bye ? Closing::AfterBye : Closing::Now);
                   },
               },
               event);
}

void answer_challenge(Engine& engine, const std::string& password) {
    if (!engine.outgoing) return;
    ViewerSession& out = *engine.outgoing;
    if (!out.challenge || !out.offer_fp || !out.answer_fp || !out.peer) return;
    // No proof for a host whose DTLS certificate is not the one its offer names: someone in
    // between holds the connection, and waiting would only leave the user with no answer.
    auto offer_fp = verified_fingerprint(engine, *out.peer, out.offer_fp);
    if (!offer_fp) {
        end_outgoing(engine, "Security check failed: the other side could not prove its identity.");
        return;
    }
    Key key = derive_key(password, out.challenge->salt);
    Proofs proofs = derive_proofs(key, out.challenge->nonce, *offer_fp, *out.answer_fp);
    out.host_proof = std::move(proofs.host);
    engine.send_to_peer(*out.peer, msg::Auth{std::move(proofs.controller)});
}

void disconnect_outgoing(Engine& engine) {
    const bool said_bye = engine.outgoing && engine.outgoing->peer;
    if (said_bye) engine.send_to_peer(*engine.outgoing->peer, msg::Bye{});
    end_outgoing(engine, "", said_bye ? Closing::AfterBye : Closing::Now);
}

void send_input(Engine& engine, protocol::PeerMsg m) {
    if (!engine.outgoing || !engine.outgoing->authed || !engine.outgoing->peer) return;
    engine.send_to_peer(*engine.outgoing->peer, m);
}

void send_files(Engine& engine, std::vector<std::filesystem::path> paths) {
    if (!engine.outgoing || !engine.outgoing->authed || !engine.outgoing->peer) return;
    (void)engine.outgoing->peer->send_files(std::move(paths));  // refusals are silent
}

void fail_pending_connect(Engine& engine, const std::string& text) {
    if (engine.outgoing && !engine.outgoing->session) end_outgoing(engine, text);
}

void outgoing_timeout(Engine& engine, Instant now) {
    if (engine.outgoing && !engine.outgoing->challenge && !engine.outgoing->retried &&
        older_than(engine.outgoing->started, now, retry_limit)) {
        retry_once(engine);
    }
    if (engine.outgoing && !engine.outgoing->challenge && older_than(engine.outgoing->started, now, challenge_limit)) {
        end_outgoing(engine, "Could not reach the other device. It may be behind a network that blocks direct connections.");
    }
}

void end_outgoing(Engine& engine, const std::string& reason, Closing how) {
    if (!engine.outgoing) return;
    ViewerSession out = std::move(*engine.outgoing);
    engine.outgoing.reset();
    // The front end hears of the end before the pipeline's teardown, which may take a while;
    // the frame and transfer are cleared once nothing of the peer can write them again.
    emit_ended(engine, reason);
    if (out.session) bye_to_server(engine, *out.session);
    if (out.peer) close_peer(std::move(*out.peer), how);
    clear_frame(*engine.viewer);
    engine.viewer->transfer.clear();
}

}  // namespace nelvora
