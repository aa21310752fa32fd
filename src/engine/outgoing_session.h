#pragma once
// The one outgoing session: this device controlling another.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "engine/instant.h"
#include "peer/peer.h"

namespace nelvora {

struct Engine;

struct ViewerSession {
    std::string target;
    std::optional<std::string> session;
    std::optional<ViewerPeer> peer;
    std::optional<std::string> offer_fp;
    std::optional<std::string> answer_fp;
    struct Challenge {
        Bytes nonce;
        Bytes salt;
    };
    std::optional<Challenge> challenge;
    std::optional<std::string> host_proof;
    Instant started{};
    std::uint64_t generation = 0;
    bool authed = false;
    // This is the one new attempt after a set-up that failed, stalled or was hung up on.
    bool retried = false;
};

void connect_to(Engine& engine, const std::string& typed);
void answer_challenge(Engine& engine, const std::string& password);
void disconnect_outgoing(Engine& engine);
void send_input(Engine& engine, protocol::PeerMsg msg);
void send_files(Engine& engine, std::vector<std::filesystem::path> paths);

void on_session(Engine& engine, const std::string& session, const std::vector<protocol::IceServer>& ice_servers);
void on_outgoing_signal(Engine& engine, const protocol::SignalData& data);
void on_outgoing_bye(Engine& engine, const std::string& session);
void on_viewer_peer_event(Engine& engine, std::uint64_t generation, PeerEvent event);

void fail_pending_connect(Engine& engine, const std::string& text);
void outgoing_timeout(Engine& engine, Instant now);
// `how`: Closing::AfterBye when this side has just sent the host a Bye.
void end_outgoing(Engine& engine, const std::string& reason, Closing how = Closing::Now);

}  // namespace nelvora
