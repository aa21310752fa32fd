#pragma once
// Turning the signalling server's ICE server list into webrtcbin's STUN and TURN settings.

#include <gst/gst.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/signal_data.h"

namespace nelvora {

// What the list asks of webrtcbin: its one "stun-server" and every "add-turn-server" URI.
struct IceUris {
    std::optional<std::string> stun_server;  // the last "stun:" URL wins
    std::vector<std::string> turn_servers;   // in list order
};

// "stun:" URLs become "stun://…"; "turn:"/"turns:" URLs carry the encoded user and credential;
// every other URL is ignored.
IceUris ice_uris(const std::vector<protocol::IceServer>& servers);

void apply_ice_servers(GstElement* webrtcbin, const std::vector<protocol::IceServer>& servers);

// Every byte but A-Z a-z 0-9 - . _ ~ as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

}  // namespace nelvora
