#pragma once
// The engine's side of the signalling link: choosing the server, status changes, sending.

#include "engine/engine_state.h"

namespace nelvora {

void connect_server(Engine& engine);
void send_signal(Engine& engine, const std::string& session, const protocol::SignalData& data);
// Tells the server a session is over; without a link there is nobody to tell.
void bye_to_server(Engine& engine, const std::string& session);

void on_registered(Engine& engine, const protocol::server_msg::Registered& msg);
void on_replaced(Engine& engine);
void on_disconnected(Engine& engine, const std::string& reason);
void on_server_found(Engine& engine, const std::string& url);

// The tick's step: a connection error older than 3 seconds is shown once.
void show_server_error(Engine& engine, Instant now);

}  // namespace nelvora
