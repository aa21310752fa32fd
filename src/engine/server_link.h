#pragma once
// The engine's side of the signalling link: choosing the server, status changes, sending.

#include "engine/engine_state.h"

namespace nelvora {

void connect_server(Engine& engine);
void send_signal(Engine& engine, const std::string& session, const protocol::SignalData& data);

void on_registered(Engine& engine, const protocol::server_msg::Registered& msg);
void on_replaced(Engine& engine);
void on_disconnected(Engine& engine, const std::string& reason);
void on_server_found(Engine& engine, const std::string& url);

// The tick's step: a connection error older than 3 seconds is shown once.
void show_server_error(Engine& engine, Instant now);

// Trims blanks, tabs and line breaks at both ends.
std::string trim_whitespace(std::string_view text);

}  // namespace nelvora
