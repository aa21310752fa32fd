#include "engine/dispatch.h"

#include <type_traits>

#include "crypto/base64.h"
#include "crypto/random.h"
#include "engine/server_link.h"

namespace nelvora {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void emit_settings(Engine& engine) { emit(engine, ui_event::Settings{engine.config}); }

void new_password(Engine& engine) {
    engine.otp = one_time_password();
    engine.otp_key = derive_key(engine.otp, salt_bytes(engine.config));
    emit(engine, ui_event::Password{engine.otp});
}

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
                       if (m.code == "replaced") on_replaced(engine);
                       // "offline" and "rate-limited" concern an outgoing connect; other codes are ignored.
                   },
                   // Session, incoming, signal and bye messages belong to sessions, which this
                   // engine does not run yet: dropped.
                   [&](const auto&) {},
               },
               msg);
}

}  // namespace

void emit(Engine& engine, UiEvent event) {
    engine.ui_events.send(std::move(event));  // a front end that stopped listening loses it
    wake_ui(*engine.waker);
}

Bytes salt_bytes(const Config& config) { return base64_decode(config.salt).value_or(Bytes{}); }

void handle_command(Engine& engine, UiCommand command) {
    std::visit(Overloaded{
                   [&](ui_command::NewPassword&) { new_password(engine); },
                   [&](ui_command::SetPermanentPassword& c) { set_permanent_password(engine, c.password); },
                   [&](ui_command::SetServer& c) {
                       engine.config.server = trim_whitespace(c.url);
                       save_config(engine.config);
                       emit_settings(engine);
                       connect_server(engine);
                   },
                   [&](ui_command::SetAskBeforeAllow& c) {
                       engine.config.ask_before_allow = c.ask;
                       save_config(engine.config);
                       emit_settings(engine);
                   },
                   // Connect, Password, Disconnect, Input, SendFiles, Answer and Kick act on sessions,
                   // which this engine does not run yet: dropped.
                   [&](auto&) {},
               },
               command);
}

void handle_event(Engine& engine, EngineEvent event) {
    std::visit(Overloaded{
                   [&](engine_event::Signal& e) {
                       std::visit(Overloaded{
                                      [&](signal_event::Server& s) { on_server_message(engine, s.msg); },
                                      [&](signal_event::Disconnected& d) { on_disconnected(engine, d.reason); },
                                  },
                                  e.event);
                   },
                   [&](engine_event::ServerFound& e) { on_server_found(engine, e.url); },
               },
               event);
}

void on_tick(Engine& engine, Instant now) { show_server_error(engine, now); }

}  // namespace nelvora
