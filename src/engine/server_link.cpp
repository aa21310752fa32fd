/*
 * Keeps the engine's signalling connection and the server status shown to the front end.
 * connect_server clears registration, drops any old link and starts a new one whose events come
 * back through the engine's event queue; on_registered then records the id and ICE servers. A
 * disconnection only stores its first reason and time, and the tick's show_server_error shows it
 * once it is 3 seconds old, so a reconnect before then hides it.
 */
#include "engine/server_link.h"

#include "core/text.h"

namespace nelvora {
namespace {

constexpr auto server_error_delay = std::chrono::seconds(3);

// The command line wins, used untrimmed; then the address set by hand; then the one found.
std::optional<std::string> choose_server(const Engine& engine) {
    // The override is returned as is, while both config addresses are trimmed, so a
    // whitespace-only address set by hand falls through to the discovered one.
    if (engine.options.server_override) return *engine.options.server_override;
    std::string server(trim_unicode(engine.config.server));
    if (!server.empty()) return server;
    std::string found(trim_unicode(engine.config.server_auto));
    if (!found.empty()) return found;
    return std::nullopt;
}

}  // namespace

void connect_server(Engine& engine) {
    engine.registered = false;
    engine.own_id.reset();
    engine.link.reset();  // aborts the old task before its queue goes
    engine.server_error.reset();

    auto url = choose_server(engine);
    // With no address known, the status becomes Offline with an empty reason and no link is
    // started.
    if (!url) {
        emit(engine, ui_event::Server{server_status::Offline{""}});
        return;
    }
    emit(engine, ui_event::Server{server_status::Connecting{}});
    auto events = engine.events_tx;
    engine.link.emplace(SignalLink::start(engine.executor, *url, engine.config.device_key,
                                          [events](SignalEvent event) {
                                              events.send(engine_event::Signal{std::move(event)});
                                          }));
}

void send_signal(Engine& engine, const std::string& session, const protocol::SignalData& data) {
    if (!engine.link) return;
    send_to_server(*engine.link, protocol::client_msg::Signal{session, data});
}

void bye_to_server(Engine& engine, const std::string& session) {
    if (engine.link) send_to_server(*engine.link, protocol::client_msg::Bye{session});
}

void on_registered(Engine& engine, const protocol::server_msg::Registered& msg) {
    engine.registered = true;
    engine.server_error.reset();
    engine.ice_servers = msg.ice_servers;
    engine.own_id = msg.id;
    emit(engine, ui_event::Server{server_status::Online{msg.id}});
}

void on_replaced(Engine& engine) {
    emit(engine, ui_event::Server{server_status::Offline{"This ID was taken over by another running copy."}});
}

void on_disconnected(Engine& engine, const std::string& reason) {
    engine.registered = false;
    if (engine.server_error) return;  // the first reason of a run of failures is the one shown
    engine.server_error = reason;
    engine.server_error_since = engine.now();
}

void show_server_error(Engine& engine, Instant now) {
    // For example, a failure stored at 10 s is still held at a 12 s tick and shown at the 14 s
    // one; the reset keeps later ticks from showing it again.
    if (!engine.server_error || !older_than(engine.server_error_since, now, server_error_delay)) return;
    std::string reason = std::move(*engine.server_error);
    engine.server_error.reset();
    emit(engine, ui_event::Server{server_status::Offline{std::move(reason)}});
}

void on_server_found(Engine& engine, const std::string& url) {
    // The same address found again neither rewrites the config nor reconnects.
    if (url == engine.config.server_auto) return;
    engine.config.server_auto = url;
    save_config(engine.config);
    if (!engine.options.server_override && trim_unicode(engine.config.server).empty()) {
        connect_server(engine);
    }
}

}  // namespace nelvora
