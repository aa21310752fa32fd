#pragma once
// Host sessions: another device controlling this one, from the request to the end.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "crypto/key.h"
#include "engine/instant.h"
#include "peer/peer.h"

namespace nelvora {

struct Engine;

enum class HostState { Handshake, AwaitingApproval, Connected };

struct HostSession {
    HostPeer peer;
    std::optional<std::string> from;
    std::optional<std::string> local_fp;
    std::optional<std::string> remote_fp;
    std::optional<std::string> host_proof;
    Instant since{};
    std::optional<Instant> close_at;
    Bytes nonce;
    std::uint32_t failures = 0;
    bool challenged = false;
    HostState state = HostState::Handshake;
    // A refusal other than a wrong password is final: later proofs are not examined.
    bool refused = false;
};

using HostSessions = std::map<std::string, HostSession>;

inline constexpr std::size_t MAX_HOST_SESSIONS = 4;

void on_incoming(Engine& engine, const std::string& session, const std::optional<std::string>& from);
void on_host_peer_event(Engine& engine, const std::string& session, PeerEvent event);
void on_host_signal(Engine& engine, const std::string& session, const protocol::SignalData& data);
void on_host_bye(Engine& engine, const std::string& session);

void verify_auth(Engine& engine, const std::string& session, const std::string& proof);
void accept_session(Engine& engine, const std::string& session);
void reject_session(Engine& engine, const std::string& session, const std::string& reason);
// `how`: Closing::AfterBye when this side has just sent the controller a Bye.
void end_host_session(Engine& engine, const std::string& session, Closing how = Closing::Now);

enum class Timeout { None, Close, Deny };
Timeout host_timeout(Instant now, const HostSession& session);
std::vector<std::pair<std::string, bool>> expired_sessions(const HostSessions& hosts, Instant now);

struct ControllerInfo;
std::vector<ControllerInfo> controller_list(const HostSessions& hosts);

void answer_request(Engine& engine, const std::string& session, bool allow);
void kick_session(Engine& engine, const std::string& session);

// The accepted proof's key material, tried in order: the one-time key, then a well-formed permanent key.
struct AuthCheck {
    bool matched = false;
    std::string host_proof;
};
AuthCheck check_proof(const Key& otp_key, const std::optional<std::string>& permanent_k1, const Bytes& nonce,
                      const std::string& offer_fp, const std::string& answer_fp, const std::string& proof);

}  // namespace nelvora
