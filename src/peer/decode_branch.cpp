/*
 * Builds the viewer's receive path. On each new webrtcbin source pad, a decodebin is added and
 * linked; when decodebin exposes a video pad, a display branch is built behind it. Both closures
 * hold the pipeline weakly and upgrade it to a strong reference before any work, so once the
 * pipeline is gone the handlers do nothing. A decodebin failure is reported through the peer
 * callback; display-branch failures are not.
 */
#include "peer/decode_branch.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/gst_ptr.h"
#include "peer/display_branch.h"
#include "peer/gst_element.h"
#include "peer/key_frame_watch.h"
#include "shared/signal_closure.h"
#include "peer/staged_elements.h"

namespace nelvora {

namespace {

struct DecodedPadContext {
    WeakElement pipeline;  // weak: decodebin, which holds this closure, lives inside the pipeline
    ViewerSharedRef viewer;
    WakeCallback wake;
    EventGateRef gate;
};

// Whether decodebin chose a VA hardware decoder, at any depth.
bool uses_va_decoder(GstElement* decodebin) {
    for (const auto& element : elements_within(decodebin)) {
        // The prefix "vah" is how the VA decoder factories are recognised here.
        if (factory_name(element.get()).starts_with("vah")) return true;
    }
    return false;
}

bool is_video(GstPad* pad) {
    GstMiniPtr<GstCaps> caps(gst_pad_get_current_caps(pad));
    // Only the name of the first caps structure is checked; a pad with no current caps, or with
    // empty caps, counts as not video.
    if (!caps || gst_caps_get_size(caps.get()) == 0) return false;
    const char* name = gst_structure_get_name(gst_caps_get_structure(caps.get(), 0));
    return name && std::string_view(name).starts_with("video/");
}

// decodebin's "pad-added", on its streaming thread. Audio and other pads stay unlinked, and a
// display branch that cannot be built only means no frames: neither is reported.
void on_decoded_pad_added(GstElement* decodebin, GstPad* pad, gpointer data) {
    auto& ctx = closure_data<DecodedPadContext>(data);
    GstPtr<GstElement> pipeline = ctx.pipeline.get();
    if (!pipeline) return;
    const bool hardware = uses_va_decoder(decodebin);
    if (!is_video(pad)) return;
    (void)build_display_branch(pipeline.get(), pad, hardware, ctx.viewer, ctx.wake, ctx.gate);
}

}  // namespace

Status build_decode_branch(GstElement* pipeline, GstPad* pad, ViewerSharedRef viewer, WakeCallback wake,
                           EventGateRef gate) {
    auto made = make_element("decodebin");
    if (!made) return made.error();
    GstElement* decodebin = made->get();
    connect_owned(decodebin, "pad-added", G_CALLBACK(on_decoded_pad_added),
                  std::make_unique<DecodedPadContext>(
                      DecodedPadContext{pipeline, std::move(viewer), std::move(wake), std::move(gate)}));

    // Nothing stays on an error: staged elements are kept only once keep() runs, after the link
    // has succeeded.
    StagedElements staged(pipeline);
    if (auto added = staged.add(decodebin); !added) return added;
    // decodebin is brought to the pipeline's state before the pad is linked, so data arriving over
    // the new link meets a running element.
    if (!gst_element_sync_state_with_parent(decodebin)) return Error("decodebin cannot start");
    GstPtr<GstPad> sink_pad(gst_element_get_static_pad(decodebin, "sink"));
    if (!sink_pad) return Error("decodebin has no sink pad");
    if (GstPadLinkReturn linked = gst_pad_link(pad, sink_pad.get()); GST_PAD_LINK_FAILED(linked)) {
        return Error(std::string("cannot link the video pad to decodebin (") + gst_pad_link_get_name(linked) + ")");
    }
    staged.keep();
    return ok_status();
}

void on_webrtc_pad_added(GstElement*, GstPad* pad, std::shared_ptr<DecodeContext> ctx) {
    // Only source pads carry received media; a missing context or pipeline ends the handler
    // quietly.
    if (!ctx || GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GstPtr<GstElement> pipeline = ctx->pipeline.get();
    if (!pipeline) return;
    auto built = build_decode_branch(pipeline.get(), pad, ctx->viewer, ctx->wake, ctx->gate);
    if (!built) {
        if (ctx->callback) ctx->callback(peer_event::Failed{"video decoder: " + built.error().message()});
        return;
    }
    watch_key_frames(pad);
}

}  // namespace nelvora
