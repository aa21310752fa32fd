/*
 * Routes the engine's inputs to their handlers. handle_command maps each front-end command,
 * handle_event maps each worker event, and on_server_message maps each signalling-server message.
 * on_tick runs the time-driven checks. A settings change is saved with save_config and then
 * re-emitted, so the front end shows what is stored. Every handler here works on the one Engine
 * passed in.
 */
#include "engine/dispatch.h"

#include <type_traits>

#include "core/overloaded.h"
#include "core/text.h"
#include "crypto/base64.h"
#include "crypto/random.h"
#include "engine/server_link.h"

namespace nelvora {
namespace {

void emit_settings(Engine& engine) { emit(engine, ui_event::Settings{engine.config}); }

// The password and its key are replaced together, keeping otp_key the key of the current otp under
// the configured salt. derive_key runs its full PBKDF2 rounds here, on the calling thread, before
// the front end sees the new text.
void new_password(Engine& engine) {
    engine.otp = one_time_password();
    engine.otp_key = derive_key(engine.otp, salt_bytes(engine.config));
    emit(engine, ui_event::Password{engine.otp});
}

// Only the derived key is stored, as 44 Base64 characters of 32 bytes, not the password itself. An
// absent password removes the stored key.
void set_permanent_password(Engine& engine, const std::optional<std::string>& password) {
    if (password) {
        engine.config.permanent_k1 = base64_encode(derive_key(*password, salt_bytes(engine.config)));
    } else {
        engine.config.permanent_k1.reset();
    }
    save_config(engine.config);
    emit_settings(engine);
}

void on_server_message(Engine& engine, const protocol::ServerMsg& msg) {
    std::visit(Overloaded{
                   [&](const protocol::server_msg::Registered& m) { on_registered(engine, m); },
                   [&](const protocol::server_msg::Error& m) {
                       // Each code is tested on its own. An unknown code does nothing.
                       if (m.code == "replaced") on_replaced(engine);
                       if (m.code == "offline") fail_pending_connect(engine, "That ID is not online.");
                       if (m.code == "rate-limited") {
                           fail_pending_connect(engine, "Too many connection attempts. Wait a minute and try again.");
                       }
                   },
                   [&](const protocol::server_msg::Incoming& m) { on_incoming(engine, m.session, m.from); },
                   [&](const protocol::server_msg::Signal& m) {
                       // A signal goes to a host session when its ID is in engine.hosts. Otherwise
                       // it goes to the outgoing connection only if that has the same session and
                       // already has a peer. In any other case it is dropped.
                       if (engine.hosts.count(m.session)) {
                           on_host_signal(engine, m.session, m.data);
                       } else if (engine.outgoing && engine.outgoing->session == m.session && engine.outgoing->peer) {
                           on_outgoing_signal(engine, m.data);
                       }
                   },
                   [&](const protocol::server_msg::Bye& m) {
                       auto host = engine.hosts.find(m.session);
                       // A Bye for a host session not yet challenged ends it as host. A challenged
                       // host session, or any other ID, goes to on_outgoing_bye, even when the ID
                       // matches no session.
                       if (host != engine.hosts.end() && !host->second.challenged) {
                           on_host_bye(engine, m.session);
                       } else {
                           on_outgoing_bye(engine, m.session);
                       }
                   },
                   [&](const protocol::server_msg::Session& m) { on_session(engine, m.session, m.ice_servers); },
               },
               msg);
}

}  // namespace

void handle_command(Engine& engine, UiCommand command) {
    std::visit(Overloaded{
                   [&](ui_command::NewPassword&) { new_password(engine); },
                   [&](ui_command::SetPermanentPassword& c) { set_permanent_password(engine, c.password); },
                   [&](ui_command::SetServer& c) {
                       // The URL is stored trimmed, and the connection is redone only after the
                       // setting is saved and shown.
                       engine.config.server = std::string(trim_unicode(c.url));
                       save_config(engine.config);
                       emit_settings(engine);
                       connect_server(engine);
                   },
                   [&](ui_command::SetAskBeforeAllow& c) {
                       engine.config.ask_before_allow = c.ask;
                       save_config(engine.config);
                       emit_settings(engine);
                   },
                   [&](ui_command::Answer& c) { answer_request(engine, c.session, c.allow); },
                   [&](ui_command::Kick& c) { kick_session(engine, c.session); },
                   [&](ui_command::Connect& c) { connect_to(engine, c.id); },
                   [&](ui_command::Password& c) { answer_challenge(engine, c.password); },
                   [&](ui_command::Disconnect&) { disconnect_outgoing(engine); },
                   [&](ui_command::Input& c) { send_input(engine, std::move(c.msg)); },
                   [&](ui_command::SendFiles& c) { send_files(engine, std::move(c.paths)); },
                   [&](ui_command::Stop&) {},  // the engine loop stops before it dispatches this
               },
               command);
}

// Signal events carry a second variant: a server message, or the loss of the server link.
void handle_event(Engine& engine, EngineEvent event) {
    std::visit(Overloaded{
                   [&](engine_event::Signal& e) {
                       std::visit(Overloaded{
                                      [&](signal_event::Server& s) { on_server_message(engine, s.msg); },
                                      [&](signal_event::Disconnected& d) { on_disconnected(engine, d.reason); },
                                  },
                                  e.event);
                   },
                   [&](engine_event::HostPeerEvent& e) { on_host_peer_event(engine, e.session, std::move(e.event)); },
                   [&](engine_event::ViewerPeerEvent& e) { on_viewer_peer_event(engine, e.generation, std::move(e.event)); },
                   [&](engine_event::CaptureReady& e) { on_capture_ready(engine, std::move(e)); },
                   [&](engine_event::CaptureFailed& e) { on_capture_failed(engine, e); },
                   [&](engine_event::KeyframeRequest&) { on_keyframe_request(engine); },
                   [&](engine_event::ServerFound& e) { on_server_found(engine, e.url); },
               },
               event);
}

void on_tick(Engine& engine, Instant now) {
    show_server_error(engine, now);
    // expired_sessions pairs each expired session with a flag. True rejects it with reason
    // "denied"; false ends it through end_host_session.
    for (const auto& [session, deny] : expired_sessions(engine.hosts, now)) {
        if (deny) {
            reject_session(engine, session, "denied");
        } else {
            end_host_session(engine, session);
        }
    }
    // Each tick runs in this order: the server error display first, then host expiries, then the
    // outgoing connection's timeout check.
    outgoing_timeout(engine, now);
}

}  // namespace nelvora
