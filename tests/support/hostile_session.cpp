/*
 * Drives one misbehaving controller session. The constructor starts an executor thread and a
 * signalling link. Signalling events, peer events and data-channel messages all go into one queue,
 * which pump_until drains on whatever thread calls it. handle routes each event to on_server,
 * on_peer or the channel printer. say records every printed line so that expect can regex-search
 * lines not yet taken. The expected order is wait_for_challenge, then send_proof once the
 * challenge and both SDP fingerprints are held, then send and expect steps. The destructor closes
 * the peer, drops the link and stops the executor.
 */
#include "support/hostile_session.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "core/gst_ptr.h"
#include "core/overloaded.h"
#include "core/text.h"
#include "crypto/base64.h"
#include "crypto/fingerprint.h"
#include "crypto/key.h"
#include "crypto/proof.h"
#include "crypto/random.h"
#include "files/file_channel.h"
#include "peer/control_channel.h"
#include "shared/signal_closure.h"
#include "protocol/client_msg.h"
#include "protocol/peer_msg.h"

namespace nelvora::hostile {

namespace {

using Clock = std::chrono::steady_clock;
namespace msg = protocol::peer_msg;

// Received texts are printed in full up to this length; longer ones only by their size.
constexpr std::size_t max_printed = 4096;

// What a raw channel callback needs: the queue to send to and the channel name to print. It is
// handed to connect_owned as a unique_ptr.
struct ChannelListener {
    Sender<Event> events;
    std::string channel;
};

// A NULL text is ignored; the size comes from strlen, so it stops at the first NUL byte.
void on_string(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    auto& listener = closure_data<ChannelListener>(data);
    if (text) listener.events.send(ChannelMessage{listener.channel, std::string(text), std::strlen(text)});
}

// Binary messages carry only their size and their bytes are not copied; a null GBytes is reported
// with size 0.
void on_data(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    auto& listener = closure_data<ChannelListener>(data);
    gsize size = 0;
    if (bytes) g_bytes_get_data(bytes, &size);
    listener.events.send(ChannelMessage{listener.channel, std::nullopt, std::size_t(size)});
}

// The channel pointer is read under the slot's lock, but the caller uses it after the lock is
// released.
GstWebRTCDataChannel* channel_in(ChannelSlot& slot) {
    std::lock_guard lock(slot.lock);
    return slot.channel.get();
}

// Long texts are reduced to their size so a huge message does not flood the output; a 5000-byte
// text prints "(5000 bytes)".
std::string shown(const std::string& text) {
    if (text.size() > max_printed) return "(" + std::to_string(text.size()) + " bytes)";
    return printable(text);
}

}  // namespace

HostileSession::HostileSession(std::string server_url, std::string target, std::string password)
    : target_(std::move(target)),
      password_(std::move(password)),
      events_(make_queue<Event>()),
      keep_running_(runtime_.get_executor()),
      viewer_(std::make_shared<ViewerShared>()) {
    // run() executes on its own thread; keep_running_, made from the same executor, is reset only
    // in the destructor, just before stop.
    runtime_thread_ = std::thread([this] { runtime_.run(); });
    auto events = events_.sender;
    // The link's callback only pushes each signalling event into the queue, so it is handled when
    // pump_until next runs.
    link_.emplace(SignalLink::start(runtime_.get_executor(), std::move(server_url), random_hex(32),
                                    [events](SignalEvent event) { events.send(std::move(event)); }));
}

HostileSession::~HostileSession() {
    // After a bye step the peer is closed as AfterBye, otherwise at once. The link is dropped
    // before the runtime is stopped and its thread joined.
    if (peer_) close_peer(std::move(*peer_), said_bye_ ? Closing::AfterBye : Closing::Now);
    link_.reset();  // aborts the signalling task
    keep_running_.reset();
    runtime_.stop();
    runtime_thread_.join();
}

void HostileSession::say(const std::string& line) {
    // Only lines passed through say can be matched by expect; note only prints.
    lines_.push_back(line);
    note(line);
}

void HostileSession::note(const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Flushed after each line so a process reading this output sees it at once.
    std::fflush(stdout);
}

void HostileSession::pump_until(Clock::time_point until) {
    for (;;) {
        auto now = Clock::now();
        // Each round waits at most 50 ms, so the first-frame check runs often even with no events.
        // A deadline already past still handles at most one ready event.
        auto left = until > now ? until - now : Clock::duration::zero();
        auto event = events_.receiver.recv_for(std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
        if (event) handle(std::move(*event));
        // "first-frame" is said once, the first time the viewer's frame counter is seen above
        // zero.
        if (!saw_frame_ && frames() > 0) {
            saw_frame_ = true;
            say("first-frame");
        }
        if (Clock::now() >= until) return;
    }
}

bool HostileSession::wait_for_challenge(std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    // Stops early once the session has ended, for example on a server bye before any challenge.
    // The result is whether a decoded nonce is held.
    while (!nonce_ && !ended_ && Clock::now() < until) {
        pump_until(std::min(until, Clock::now() + std::chrono::milliseconds(50)));
    }
    return nonce_.has_value();
}

bool HostileSession::expect(const std::string& pattern, std::chrono::milliseconds timeout) {
    // std::regex throws on an invalid pattern, here before any waiting.
    const std::regex re(pattern);
    const auto until = Clock::now() + timeout;
    for (;;) {
        // Each line is tested at most once: taken_ moves past it whether or not it matches, so a
        // later expect never sees lines an earlier one passed over.
        while (taken_ < lines_.size()) {
            if (std::regex_search(lines_[taken_++], re)) return true;
        }
        if (Clock::now() >= until) return false;
        pump_until(std::min(until, Clock::now() + std::chrono::milliseconds(50)));
    }
}

void HostileSession::handle(Event event) {
    std::visit(Overloaded{
                   [&](SignalEvent& e) {
                       std::visit(Overloaded{
                                      [&](signal_event::Server& s) { on_server(s.msg); },
                                      [&](signal_event::Disconnected& d) { say("server-lost " + d.reason); },
                                  },
                                  e);
                   },
                   [&](PeerEvent& e) { on_peer(e); },
                   [&](ChannelMessage& m) {
                       // String messages print as "<channel> <text>", binary ones as
                       // "<channel>-data <size>".
                       if (m.text) say(m.channel + " " + shown(*m.text));
                       else say(m.channel + "-data " + std::to_string(m.size));
                   },
               },
               event);
}

void HostileSession::on_server(protocol::ServerMsg& message) {
    std::visit(Overloaded{
                   [&](protocol::server_msg::Registered& r) {
                       say("registered " + r.id);
                       // Registered may arrive more than once; Connect is sent only for the first.
                       if (dialled_) return;
                       dialled_ = true;
                       send_to_server(*link_, protocol::client_msg::Connect{target_});
                   },
                   [&](protocol::server_msg::Session& s) {
                       // Only one session is kept; any later Session is refused with a Bye.
                       if (peer_) {
                           send_to_server(*link_, protocol::client_msg::Bye{s.session});
                           return;
                       }
                       auto events = events_.sender;
                       auto peer = build_viewer_peer(s.ice_servers, [events](PeerEvent e) { events.send(std::move(e)); },
                                                     viewer_, [] {});
                       if (!peer) {
                           say("FAIL peer: " + peer.error().display());
                           ended_ = true;
                           return;
                       }
                       peer_.emplace(std::move(*peer));
                       session_ = s.session;
                       say("session " + s.session);
                   },
                   [&](protocol::server_msg::Incoming& i) {
                       // Incoming sessions are always refused, since this client only dials.
                       send_to_server(*link_, protocol::client_msg::Bye{i.session});
                   },
                   [&](protocol::server_msg::Signal& s) {
                       // Signals for another session, or any that arrive before a peer exists, are
                       // dropped.
                       if (!peer_ || s.session != session_) return;
                       if (s.data.sdp && s.data.sdp->type == "offer") {
                           // The offer's fingerprint is taken from the offer text as it arrives,
                           // before the offer is applied, for later use in the proof.
                           offer_fp_ = sdp_fingerprint(s.data.sdp->sdp);
                           auto events = events_.sender;
                           auto applied = set_remote_description(*peer_, "offer", s.data.sdp->sdp,
                                                                 [events](PeerEvent e) { events.send(std::move(e)); });
                           if (!applied) say("FAIL offer: " + applied.error().display());
                       }
                       if (s.data.ice) add_ice_candidate(*peer_, s.data.ice->sdp_mline_index, s.data.ice->candidate);
                   },
                   [&](protocol::server_msg::Bye& b) {
                       // Once a session is known, a Bye for another session is ignored; before
                       // that, any Bye counts. It sets ended_ only if no challenge has come yet.
                       if (b.session != session_ && session_) return;
                       say("server-bye");
                       if (!nonce_) ended_ = true;
                   },
                   [&](protocol::server_msg::Error& e) { say("server-error " + e.code); },
               },
               message);
}

void HostileSession::on_peer(PeerEvent& event) {
    // Signals sent before a session id is known carry an empty id.
    const std::string session = session_.value_or("");
    std::visit(Overloaded{
                   [&](peer_event::LocalSdp& e) {
                       // The answer fingerprint comes from this side's own local answer; together
                       // with offer_fp_ it feeds derive_proofs.
                       if (e.kind == "answer") answer_fp_ = sdp_fingerprint(e.sdp);
                       send_to_server(*link_, protocol::client_msg::Signal{
                                                  session, protocol::SignalData{protocol::Sdp{e.kind, e.sdp}, std::nullopt}});
                   },
                   [&](peer_event::LocalIce& e) {
                       send_to_server(*link_, protocol::client_msg::Signal{
                                                  session, protocol::SignalData{std::nullopt, protocol::Ice{e.candidate, e.mline}}});
                   },
                   [&](peer_event::ControlOpen&) {
                       say("control-open");
                       // Listeners are attached once control opens; the files channel may not
                       // exist yet, so wait_for_files_channel retries the attachment.
                       listen_to_channels();
                   },
                   [&](peer_event::ControlText& e) { on_control_text(e.text); },
                   [&](peer_event::Closed&) {
                       say("closed");
                       ended_ = true;
                   },
                   [&](peer_event::Failed& e) {
                       say("failed " + e.reason);
                       ended_ = true;
                   },
               },
               event);
}

void HostileSession::on_control_text(const std::string& text) {
    say("control " + shown(text));
    auto parsed = protocol::read_peer_msg(text);
    if (!parsed) return;
    if (auto* challenge = std::get_if<msg::Challenge>(&*parsed)) {
        // A nonce or salt that fails to decode leaves that field empty, so send_proof refuses to
        // run.
        nonce_ = base64_decode(challenge->nonce);
        salt_ = base64_decode(challenge->salt);
        if (!nonce_ || !salt_) say("FAIL challenge does not decode");
        return;
    }
    if (auto* result = std::get_if<msg::Result>(&*parsed); result && result->ok) {
        // Compares the proof in an ok Result with the host proof from the last send_proof; with no
        // earlier proof, it prints "bad".
        say(std::string("host-proof ") + (expected_host_proof_ && result->proof == expected_host_proof_ ? "ok" : "bad"));
    }
}

// The peer's own handlers see only what a well-behaved controller needs; these see the rest.
void HostileSession::listen_to_channels() {
    if (!peer_) return;
    // Each channel is hooked at most once, and its flag is set only when a channel pointer was
    // present.
    if (!listening_control_) {
        if (GstWebRTCDataChannel* control = channel_in(*peer_->control)) {
            // Control strings already arrive as ControlText peer events, so only binary data is
            // hooked here.
            connect_owned(control, "on-message-data", G_CALLBACK(on_data),
                          std::make_unique<ChannelListener>(ChannelListener{events_.sender, "control"}));
            listening_control_ = true;
        }
    }
    if (!listening_files_) {
        if (GstWebRTCDataChannel* files = channel_in(*peer_->files)) {
            connect_owned(files, "on-message-string", G_CALLBACK(on_string),
                          std::make_unique<ChannelListener>(ChannelListener{events_.sender, "files"}));
            connect_owned(files, "on-message-data", G_CALLBACK(on_data),
                          std::make_unique<ChannelListener>(ChannelListener{events_.sender, "files"}));
            listening_files_ = true;
        }
    }
}

void HostileSession::send_proof(ProofKind kind) {
    if (!peer_ || !nonce_ || !salt_ || !offer_fp_ || !answer_fp_) {
        say("send-error no challenge or fingerprints to prove against");
        return;
    }
    // A wrong proof is what a mistyped password gives: a real key, just not the host's.
    const std::string password = kind == ProofKind::Right ? password_ : password_ + "-wrong";
    // The key comes from the password and the host's salt. Nonce and both fingerprints tie the
    // proofs to this offer and answer, and the host proof for the same inputs is kept to check the
    // reply.
    Proofs proofs = derive_proofs(derive_key(password, *salt_), *nonce_, *offer_fp_, *answer_fp_);
    expected_host_proof_ = proofs.host;
    send_peer_msg(*peer_, msg::Auth{proofs.controller});
}

void HostileSession::send_bye() {
    if (!peer_) return;
    send_peer_msg(*peer_, msg::Bye{});
    said_bye_ = true;
}

bool HostileSession::send_on(ChannelSlot& slot, const char* name, const std::string& bytes, bool binary) {
    bool sent = false;
    {
        std::lock_guard lock(slot.lock);
        GstFileChannel channel(slot.channel.get());
        sent = binary ? channel.send_data(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
                      : channel.send_text(bytes);
    }
    if (!sent) say(std::string("send-error ") + name);
    return sent;
}

bool HostileSession::send_control(const std::string& bytes, bool binary) {
    if (!peer_) {
        say("send-error control");
        return false;
    }
    return send_on(*peer_->control, "control", bytes, binary);
}

bool HostileSession::wait_for_files_channel() {
    // Polls every 20 ms for up to 10 s, attaching listeners as the channel appears. It succeeds
    // only once the files listeners are on and the channel reports open.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (peer_ && Clock::now() < until) {
        listen_to_channels();
        if (GstWebRTCDataChannel* files = channel_in(*peer_->files); files && listening_files_) {
            if (GstFileChannel(files).is_open()) return true;
        }
        pump_until(Clock::now() + std::chrono::milliseconds(20));
    }
    return false;
}

bool HostileSession::send_files(const std::string& bytes, bool binary) {
    if (!wait_for_files_channel()) {
        say("send-error files");
        return false;
    }
    return send_on(*peer_->files, "files", bytes, binary);
}

// An atomic load of the counter in the viewer state that was handed to build_viewer_peer.
std::uint64_t HostileSession::frames() const { return viewer_->frames_received.load(); }

}  // namespace nelvora::hostile
