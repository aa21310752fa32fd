// The negotiation in the order it runs. Host: negotiation-needed → create-offer → set-local →
// LocalSdp "offer"; later the viewer's answer arrives through set_remote_description. Viewer: the
// host's offer → set-remote → create-answer → set-local → LocalSdp "answer". Candidates go both
// ways. Every promise closure owns a reference to webrtcbin, so the peer may close meanwhile.
#include "peer/negotiation.h"

#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/gst_ptr.h"
#include "peer/peer.h"
#include "shared/signal_closure.h"

namespace nelvora {

namespace {

struct NegotiationState {
    PeerCallback callback;
    std::atomic<bool> offered{false};
};

struct PromiseContext {
    GstPtr<GstElement> webrtcbin;
    PeerCallback callback;
};

GstPromise* promise_for(GstPromiseChangeFunc on_reply, GstElement* webrtcbin, const PeerCallback& callback) {
    return gst_promise_new_with_change_func(on_reply, new PromiseContext{retain(webrtcbin), callback},
                                            delete_notify_data<PromiseContext>);
}

// The description a create-offer or create-answer promise carries under kind, or null.
GstWebRTCSessionDescription* take_description(GstPromise* promise, const char* kind) {
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) return nullptr;
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (!reply || !gst_structure_has_field_typed(reply, kind, GST_TYPE_WEBRTC_SESSION_DESCRIPTION)) {
        return nullptr;
    }
    GstWebRTCSessionDescription* description = nullptr;
    gst_structure_get(reply, kind, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    return description;
}

void set_local_description(GstElement* webrtcbin, GstWebRTCSessionDescription* description, const char* kind,
                           const PeerCallback& callback) {
    g_signal_emit_by_name(webrtcbin, "set-local-description", description, nullptr);
    GCharPtr text(gst_sdp_message_as_text(description->sdp));
    if (!text) {
        callback(peer_event::Failed{"could not write the local session description"});
        return;
    }
    callback(peer_event::LocalSdp{text.get(), kind});
}

void on_description_created(GstPromise* promise, const PromiseContext& ctx, const char* kind, const char* failure) {
    GstWebRTCSessionDescription* description = take_description(promise, kind);
    if (!description) {
        ctx.callback(peer_event::Failed{failure});
        return;
    }
    set_local_description(ctx.webrtcbin.get(), description, kind, ctx.callback);
    gst_webrtc_session_description_free(description);
}

void on_offer_created(GstPromise* promise, gpointer data) {
    on_description_created(promise, closure_data<PromiseContext>(data), "offer", "could not create offer");
}

void on_negotiation_needed(GstElement* webrtcbin, gpointer data) {
    auto& state = closure_data<NegotiationState>(data);
    if (state.offered.exchange(true)) return;
    GstPromise* promise = promise_for(on_offer_created, webrtcbin, state.callback);
    g_signal_emit_by_name(webrtcbin, "create-offer", nullptr, promise);
    gst_promise_unref(promise);  // webrtcbin holds its own reference until it replies
}

void on_answer_created(GstPromise* promise, gpointer data) {
    on_description_created(promise, closure_data<PromiseContext>(data), "answer", "could not create answer");
}

// Whatever became of the offer, an answer is asked for: a refused offer then fails there.
void on_remote_description_set(GstPromise*, gpointer data) {
    auto& ctx = closure_data<PromiseContext>(data);
    GstPromise* promise = promise_for(on_answer_created, ctx.webrtcbin.get(), ctx.callback);
    g_signal_emit_by_name(ctx.webrtcbin.get(), "create-answer", nullptr, promise);
    gst_promise_unref(promise);
}

// GStreamer's parser takes almost any text; one without the version line is no description.
GstSDPMessage* parse_sdp(std::string_view text) {
    if (text.empty()) return nullptr;
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new(&message) != GST_SDP_OK) return nullptr;
    GstSDPResult parsed =
        gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.data()), text.size(), message);
    if (parsed != GST_SDP_OK || !gst_sdp_message_get_version(message)) {
        gst_sdp_message_free(message);
        return nullptr;
    }
    return message;
}

}  // namespace

void connect_negotiation_needed(GstElement* webrtcbin, const PeerCallback& callback) {
    auto state = std::make_unique<NegotiationState>();
    state->callback = callback;
    connect_owned(webrtcbin, "on-negotiation-needed", G_CALLBACK(on_negotiation_needed), std::move(state));
}

Status set_remote_description(Peer& peer, std::string_view kind, std::string_view sdp, PeerCallback callback) {
    GstSDPMessage* message = parse_sdp(sdp);
    if (!message) return Error("malformed SDP");
    GstElement* webrtcbin = peer.webrtcbin.get();
    if (kind == "offer") {
        GstWebRTCSessionDescription* offer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, message);
        GstPromise* promise =
            promise_for(on_remote_description_set, webrtcbin, gated(peer.gate, std::move(callback)));
        g_signal_emit_by_name(webrtcbin, "set-remote-description", offer, promise);
        gst_promise_unref(promise);
        gst_webrtc_session_description_free(offer);
    } else {
        GstWebRTCSessionDescription* answer =
            gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
        g_signal_emit_by_name(webrtcbin, "set-remote-description", answer, nullptr);
        gst_webrtc_session_description_free(answer);
    }
    return ok_status();
}

void add_ice_candidate(Peer& peer, std::uint32_t mline, const std::string& candidate) {
    g_signal_emit_by_name(peer.webrtcbin.get(), "add-ice-candidate", static_cast<guint>(mline), candidate.c_str());
}

}  // namespace nelvora
