#pragma once
// The engine's state record, owned by the engine thread and touched by nothing else.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>

#include "config/config.h"
#include "config/config_store.h"
#include "core/queue.h"
#include "crypto/key.h"
#include "engine/engine.h"
#include "engine/engine_event.h"
#include "engine/host_capture.h"
#include "engine/host_session.h"
#include "engine/instant.h"
#include "engine/outgoing_session.h"
#include "engine/screen_sharing.h"
#include "peer/certificate_fingerprint.h"
#include "peer/control_channel.h"
#include "protocol/signal_msg.h"
#include "signal/signal_link.h"

namespace nelvora {

struct Engine {
    EngineOptions options;
    Config config;
    Sender<UiEvent> ui_events;
    ViewerSharedRef viewer;
    UiWakerRef waker;
    Sender<EngineEvent> events_tx;
    std::optional<Receiver<EngineEvent>> events_rx;
    std::optional<SignalLink> link;
    std::optional<std::string> own_id;
    std::vector<protocol::IceServer> ice_servers;
    std::string otp;
    Key otp_key{};
    HostSessions hosts;
    std::optional<ViewerSession> outgoing;
    ScreenSharing sharing;
    std::deque<Instant> failure_window;
    std::optional<std::string> server_error;
    Instant server_error_since{};
    std::uint64_t connect_count = 0;
    bool registered = false;
    bool said_asking_needs_window = false;

    // Where the engine's tasks run, and the monotonic clock (replaceable in tests).
    boost::asio::any_io_executor executor;
    boost::asio::thread_pool* blocking = nullptr;  // capture starts and the server lookup
    std::function<Instant()> now = [] { return Clock::now(); };
    // How the engine reaches its peers; tests put recorders here.
    std::function<void(const Peer&, const protocol::PeerMsg&)> send_to_peer = send_peer_msg;
    std::function<std::optional<std::string>(const Peer&)> dtls_fingerprint = remote_certificate_fingerprint;
};

// Elapsed time strictly greater than the limit: exactly the limit is not older.
inline bool older_than(Instant since, Instant now, Clock::duration limit) { return now - since > limit; }

// Sends one event to the front end, then asks it to repaint, delivered or not.
void emit(Engine& engine, UiEvent event);

// The salt setting decoded, or no bytes when it does not decode.
Bytes salt_bytes(const Config& config);

// The fingerprint a peer's description named, only when its DTLS peer really holds that
// certificate; otherwise a relay between two DTLS legs could pass valid proofs along.
std::optional<std::string> verified_fingerprint(Engine& engine, const Peer& peer,
                                                const std::optional<std::string>& named);

}  // namespace nelvora
