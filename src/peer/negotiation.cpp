// The negotiation in the order it runs. Host: negotiation-needed → create-offer → set-local →
// LocalSdp "offer"; later the viewer's answer arrives through set_remote_description. Viewer: the
// host's offer → set-remote → create-answer → set-local → LocalSdp "answer". Candidates go both
// ways. Every promise closure owns a reference to webrtcbin, so the peer may close meanwhile.
#include "peer/negotiation.h"

#include <memory>
#include <mutex>
#include <string>

#include "core/gst_ptr.h"
#include "peer/certificate_fingerprint.h"
#include "peer/description_fingerprint.h"
#include "peer/peer.h"
#include "peer/webrtc_ptr.h"
#include "shared/signal_closure.h"

namespace nelvora {

struct OfferGate {
    PeerCallback callback;
    std::mutex lock;
    bool allowed = false;  // the peer is whole
    bool asked = false;    // webrtcbin asked before that
    bool offered = false;
};

namespace {

struct PromiseContext {
    GstPtr<GstElement> webrtcbin;
    PeerCallback callback;
};

// webrtcbin takes a reference of its own and holds it until it replies.
GstMiniPtr<GstPromise> promise_for(GstPromiseChangeFunc on_reply, GstElement* webrtcbin,
                                   const PeerCallback& callback) {
    return GstMiniPtr<GstPromise>(gst_promise_new_with_change_func(
        on_reply, new PromiseContext{retain(webrtcbin), callback}, delete_notify_data<PromiseContext>));
}

// The description a create-offer or create-answer promise carries under kind (a copy of
// the reply's), or null. The promise is the change function's: borrowed.
SessionDescriptionPtr take_description(GstPromise* promise, const char* kind) {
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) return nullptr;
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (!reply || !gst_structure_has_field_typed(reply, kind, GST_TYPE_WEBRTC_SESSION_DESCRIPTION)) {
        return nullptr;
    }
    GstWebRTCSessionDescription* description = nullptr;
    gst_structure_get(reply, kind, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    return SessionDescriptionPtr(description);
}

void set_local_description(GstElement* webrtcbin, GstWebRTCSessionDescription* description, const char* kind,
                           const PeerCallback& callback) {
    if (auto fingerprint = local_certificate_fingerprint(webrtcbin)) name_fingerprint(description->sdp, *fingerprint);
    g_signal_emit_by_name(webrtcbin, "set-local-description", description, nullptr);
    GCharPtr text(gst_sdp_message_as_text(description->sdp));
    if (!text) {
        callback(peer_event::Failed{"could not write the local session description"});
        return;
    }
    callback(peer_event::LocalSdp{text.get(), kind});
}

void on_description_created(GstPromise* promise, const PromiseContext& ctx, const char* kind, const char* failure) {
    SessionDescriptionPtr description = take_description(promise, kind);
    if (!description) {
        ctx.callback(peer_event::Failed{failure});
        return;
    }
    set_local_description(ctx.webrtcbin.get(), description.get(), kind, ctx.callback);
}

void on_offer_created(GstPromise* promise, gpointer data) {
    on_description_created(promise, closure_data<PromiseContext>(data), "offer", "could not create offer");
}

void create_offer(GstElement* webrtcbin, const PeerCallback& callback) {
    auto promise = promise_for(on_offer_created, webrtcbin, callback);
    g_signal_emit_by_name(webrtcbin, "create-offer", nullptr, promise.get());
}

void on_negotiation_needed(GstElement* webrtcbin, gpointer data) {
    OfferGate& gate = *closure_data<std::shared_ptr<OfferGate>>(data);
    {
        std::lock_guard lock(gate.lock);
        if (!gate.allowed) {
            gate.asked = true;
            return;
        }
        if (gate.offered) return;
        gate.offered = true;
    }
    create_offer(webrtcbin, gate.callback);
}

void on_answer_created(GstPromise* promise, gpointer data) {
    on_description_created(promise, closure_data<PromiseContext>(data), "answer", "could not create answer");
}

// Whatever became of the offer, an answer is asked for: a refused offer then fails there.
void on_remote_description_set(GstPromise*, gpointer data) {
    auto& ctx = closure_data<PromiseContext>(data);
    auto promise = promise_for(on_answer_created, ctx.webrtcbin.get(), ctx.callback);
    g_signal_emit_by_name(ctx.webrtcbin.get(), "create-answer", nullptr, promise.get());
}

// GStreamer's parser takes almost any text; one without the version line is no description.
SdpMessagePtr parse_sdp(std::string_view text) {
    if (text.empty()) return nullptr;
    GstSDPMessage* raw = nullptr;
    if (gst_sdp_message_new(&raw) != GST_SDP_OK) return nullptr;
    SdpMessagePtr message(raw);
    GstSDPResult parsed =
        gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.data()), text.size(), message.get());
    if (parsed != GST_SDP_OK || !gst_sdp_message_get_version(message.get())) return nullptr;
    return message;
}

}  // namespace

std::shared_ptr<OfferGate> connect_negotiation_needed(GstElement* webrtcbin, const PeerCallback& callback) {
    auto gate = std::make_shared<OfferGate>();
    gate->callback = callback;
    connect_owned(webrtcbin, "on-negotiation-needed", G_CALLBACK(on_negotiation_needed),
                  std::make_unique<std::shared_ptr<OfferGate>>(gate));
    return gate;
}

void allow_offer(GstElement* webrtcbin, OfferGate& gate) {
    {
        std::lock_guard lock(gate.lock);
        gate.allowed = true;
        if (!gate.asked || gate.offered) return;
        gate.offered = true;
    }
    create_offer(webrtcbin, gate.callback);
}

Status set_remote_description(Peer& peer, std::string_view kind, std::string_view sdp, PeerCallback callback) {
    SdpMessagePtr message = parse_sdp(sdp);
    if (!message) return Error("malformed SDP");
    GstElement* webrtcbin = peer.webrtcbin.get();
    const bool offer = kind == "offer";
    // The description takes the message over.
    SessionDescriptionPtr description(gst_webrtc_session_description_new(
        offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message.release()));
    if (offer) {
        auto promise = promise_for(on_remote_description_set, webrtcbin, gated(peer.gate, std::move(callback)));
        g_signal_emit_by_name(webrtcbin, "set-remote-description", description.get(), promise.get());
    } else {
        g_signal_emit_by_name(webrtcbin, "set-remote-description", description.get(), nullptr);
    }
    return ok_status();
}

void add_ice_candidate(Peer& peer, std::uint32_t mline, const std::string& candidate) {
    g_signal_emit_by_name(peer.webrtcbin.get(), "add-ice-candidate", static_cast<guint>(mline), candidate.c_str());
}

}  // namespace nelvora
