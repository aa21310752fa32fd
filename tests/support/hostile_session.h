#pragma once
// One controller session that follows the rules only as far as it is told to: it registers
// with the signalling server, dials the host and answers its offer with our own viewer peer,
// then sends whatever it is asked to on "control" and "files". Everything it hears is printed
// as one line on standard output ("control <text>", "files <text>", "closed", ...).

#include <chrono>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "core/bytes.h"
#include "core/queue.h"
#include "peer/peer.h"
#include "signal/signal_link.h"

namespace nelvora::hostile {

// A text or binary message that arrived on a channel outside the peer's own reports.
struct ChannelMessage {
    std::string channel;  // "control" or "files"
    std::optional<std::string> text;  // absent for a binary message
    std::size_t size = 0;
};

using Event = std::variant<SignalEvent, PeerEvent, ChannelMessage>;

enum class ProofKind { Right, Wrong };

class HostileSession {
public:
    HostileSession(std::string server_url, std::string target, std::string password);
    ~HostileSession();
    HostileSession(const HostileSession&) = delete;
    HostileSession& operator=(const HostileSession&) = delete;

    // Handles what arrives until `until`.
    void pump_until(std::chrono::steady_clock::time_point until);
    // Until the host's challenge; false when the session ended or the time ran out first.
    bool wait_for_challenge(std::chrono::milliseconds timeout);
    // Waits for a received line not yet taken by an expect; false on time-out.
    bool expect(const std::string& pattern, std::chrono::milliseconds timeout);

    void send_proof(ProofKind kind);
    void send_bye();
    // False (with a "send-error" line) when the channel is missing, not open or refuses.
    bool send_control(const std::string& bytes, bool binary);
    bool send_files(const std::string& bytes, bool binary);
    std::uint64_t frames() const;

    // A line of what was received or happened: printed, and there for expect.
    void say(const std::string& line);
    // A line for the log only, which expect never matches (the steps themselves).
    static void note(const std::string& line);

private:
    void handle(Event event);
    void on_server(protocol::ServerMsg& msg);
    void on_peer(PeerEvent& event);
    void on_control_text(const std::string& text);
    void listen_to_channels();
    bool wait_for_files_channel();
    bool send_on(ChannelSlot& slot, const char* name, const std::string& bytes, bool binary);

    std::string target_;
    std::string password_;
    QueuePair<Event> events_;
    boost::asio::io_context runtime_{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_;
    std::thread runtime_thread_;
    std::optional<SignalLink> link_;
    ViewerSharedRef viewer_;
    std::optional<ViewerPeer> peer_;
    std::optional<std::string> session_;
    bool dialled_ = false;
    bool ended_ = false;
    bool listening_control_ = false, listening_files_ = false;
    bool said_bye_ = false;  // the session ends with a Bye: the host closes the channels
    bool saw_frame_ = false;
    std::optional<std::string> offer_fp_, answer_fp_;
    std::optional<Bytes> nonce_, salt_;
    std::optional<std::string> expected_host_proof_;
    std::vector<std::string> lines_;
    std::size_t taken_ = 0;
};

}  // namespace nelvora::hostile
