#include "peer/display_branch.h"

#include <gst/app/gstappsink.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "core/gst_ptr.h"
#include "peer/gst_element.h"
#include "peer/i420_to_rgba.h"
#include "peer/sample_to_rgba.h"
#include "peer/staged_elements.h"

namespace nelvora {

namespace {

// The software decoder's I420 passes the converter untouched and becomes RGBA in the sample
// callback, faster than the converter makes it; RGBA from upstream is shown as it comes.
constexpr const char* SOFTWARE_CAPS = "video/x-raw,format=I420; video/x-raw,format=RGBA";
// The VA post-processor converts on the GPU.
constexpr const char* VA_CAPS = "video/x-raw,format=RGBA";
constexpr guint CONVERTER_THREADS = 2;

struct SampleContext {
    ViewerSharedRef viewer;
    WakeCallback wake;
    EventGateRef gate;
    I420ToRgba i420;
};

bool is_i420(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    const GstStructure* structure = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    const char* format = structure ? gst_structure_get_string(structure, "format") : nullptr;
    return format && std::strcmp(format, "I420") == 0;
}

void delete_sample_context(gpointer data) {
    delete static_cast<SampleContext*>(data);
}

// On the appsink's streaming thread.
GstFlowReturn on_viewer_sample(GstAppSink* appsink, gpointer data) {
    GstMiniPtr<GstSample> sample(gst_app_sink_pull_sample(appsink));
    if (!sample) return GST_FLOW_EOS;
    auto& ctx = *static_cast<SampleContext*>(data);
    auto frame = is_i420(sample.get()) ? ctx.i420.convert(sample.get()) : sample_to_rgba(sample.get());
    if (!frame) return GST_FLOW_OK;
    if (!ctx.gate) {
        store_frame(*ctx.viewer, std::move(*frame), ctx.wake);
    } else {
        ctx.gate->pass([&] { store_frame(*ctx.viewer, std::move(*frame), ctx.wake); });
    }
    return GST_FLOW_OK;
}

// A VA decoder's pictures are converted by the VA post-processor when it is installed.
bool has_va_converter(bool hardware) {
    GstPtr<GstElementFactory> vapostproc(hardware ? gst_element_factory_find("vapostproc") : nullptr);
    return vapostproc != nullptr;
}

Result<GstPtr<GstElement>> make_converter(bool va) {
    if (va) return make_element("vapostproc");
    auto converter = make_element("videoconvert");
    if (converter) g_object_set(converter->get(), "n-threads", CONVERTER_THREADS, nullptr);
    return converter;
}

// Only the newest picture matters: hold one sample, drop older ones, never wait for the clock.
// The sink keeps no last sample of its own: the frame slot holds the one buffer worth keeping.
Result<GstPtr<GstElement>> make_display_sink(bool va, ViewerSharedRef viewer, WakeCallback wake, EventGateRef gate) {
    const char* caps_text = va ? VA_CAPS : SOFTWARE_CAPS;
    GstMiniPtr<GstCaps> caps(gst_caps_from_string(caps_text));
    if (!caps) return Error(std::string("cannot parse the caps \"") + caps_text + "\"");
    auto appsink = make_element("appsink");
    if (!appsink) return appsink;
    g_object_set(appsink->get(), "caps", caps.get(), "sync", FALSE, "max-buffers", 1u, "drop", TRUE,
                 "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = on_viewer_sample;
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink->get()), &callbacks,
                               new SampleContext{std::move(viewer), std::move(wake), std::move(gate), {}},
                               delete_sample_context);
    return appsink;
}

}  // namespace

Status build_display_branch(GstElement* pipeline, GstPad* decoded, bool hardware, ViewerSharedRef viewer,
                            WakeCallback wake, EventGateRef gate) {
    const bool va = has_va_converter(hardware);
    auto converter = make_converter(va);
    if (!converter) return converter.error();
    auto appsink = make_display_sink(va, std::move(viewer), std::move(wake), std::move(gate));
    if (!appsink) return appsink.error();
    GstElement* convert = converter->get();
    GstElement* sink = appsink->get();

    StagedElements staged(pipeline);
    if (auto added = staged.add(convert); !added) return added;
    if (auto added = staged.add(sink); !added) return added;
    if (!gst_element_link(convert, sink)) return Error("cannot link the converter to the appsink");
    // Downstream first, so the converter never pushes into a sink that is not running yet.
    if (!gst_element_sync_state_with_parent(sink)) return Error("the appsink cannot start");
    if (!gst_element_sync_state_with_parent(convert)) return Error("the converter cannot start");

    GstPtr<GstPad> sink_pad(gst_element_get_static_pad(convert, "sink"));
    if (!sink_pad) return Error("converter has no sink pad");
    if (GstPadLinkReturn linked = gst_pad_link(decoded, sink_pad.get()); GST_PAD_LINK_FAILED(linked)) {
        return Error(std::string("cannot link the decoded video to the converter (") + gst_pad_link_get_name(linked) +
                     ")");
    }
    staged.keep();
    return ok_status();
}

}  // namespace nelvora
