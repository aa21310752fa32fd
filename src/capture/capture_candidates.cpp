#include "capture/capture_candidates.h"

#include <gst/gst.h>

#include <algorithm>

#include "capture/property_range.h"
#include "capture/x264_change_encoder.h"
#include "core/gst_ptr.h"
#include "protocol/rtp_caps.h"

namespace nelvora {

namespace {

struct BuiltIn {
    const char* name;
    const char* element;  // the factory that must exist
    const char* before;  // chain up to "bitrate="
    const char* after;
    bool bits_per_second;
};

constexpr BuiltIn BUILT_IN[] = {
    {"mfh264enc", "mfh264enc",
     "videoconvert ! video/x-raw,format=NV12 ! mfh264enc low-latency=true rc-mode=cbr bitrate=",
     " gop-size=600 bframes=0 ! video/x-h264,profile=constrained-baseline", false},
    // x264enc's "tune=zerolatency speed-preset=ultrafast pass=qual bframes=0" on our own element,
    // which leaves the rows the screen feed did not change unanalysed. Constant quality down to
    // a floor, the bit rate as the cap: an unchanged picture is refined up to the floor and then
    // costs nothing, so a small change costs only itself. A constant rate instead spends each
    // frame's share of the budget refining the whole screen.
    {"x264enc", X264_CHANGE_ENCODER,
     "videoconvert ! video/x-raw,format=I420 ! nelvorax264enc quantizer=18 qp-min=14 bitrate=",
     " key-int-max=600 threads=2 ! video/x-h264,profile=constrained-baseline", false},
    {"openh264enc", "openh264enc", "videoconvert ! video/x-raw,format=I420 ! openh264enc bitrate=",
     " gop-size=600 complexity=low rate-control=bitrate", true},
};

}  // namespace

std::string capture_source(bool test_source, std::uint32_t fps) {
    const std::string rate = std::to_string(fps);
    if (test_source) {
        return "videotestsrc is-live=true horizontal-speed=6 ! video/x-raw,format=NV12,width=1280,height=720,framerate=" +
               rate + "/1";
    }
    // The screen feed sets the caps and pushes only what changed.
    return std::string("appsrc name=") + SCREEN_SOURCE_NAME + " is-live=true format=time do-timestamp=true";
}

std::string fixed_rate_screen_source(std::uint32_t fps) {
    return "ximagesrc show-pointer=true use-damage=false ! video/x-raw,framerate=" + std::to_string(fps) + "/1";
}

std::string capture_tail() {
    // One fixed SSRC, the one the peers' appsrc caps announce.
    return "h264parse config-interval=-1 ! rtph264pay pt=96 ssrc=" + std::to_string(RTP_SSRC) +
           " config-interval=-1 aggregate-mode=zero-latency mtu=1200 ! "
           "appsink name=out sync=false async=false max-buffers=400 drop=true";
}

std::vector<CaptureCandidate> capture_candidates(const CaptureSettings& settings) {
    std::vector<CaptureCandidate> list;
    if (settings.capture_pipeline) list.push_back({"custom", true, *settings.capture_pipeline});
    const std::uint32_t kbps = effective_bitrate_kbps(settings.bitrate_kbps);
    register_x264_change_encoder();
    for (const BuiltIn& encoder : BUILT_IN) {
        auto factory = adopt(gst_element_factory_find(encoder.element));
        if (!factory) continue;
        const std::uint64_t wanted = encoder.bits_per_second ? kbps_to_bps(kbps) : kbps;
        // A value out of the property's range is refused with a warning and the default kept.
        const std::uint64_t bitrate = clamp_to_range(wanted, factory_property_range(factory.get(), "bitrate"));
        list.push_back({encoder.name, false, encoder.before + std::to_string(bitrate) + encoder.after});
    }
    return list;
}

namespace {

// The pipeline's change-aware x264 element, if it has one.
GstPtr<GstElement> change_encoder(GstElement* pipeline) {
    GstPtr<GstElement> encoder;
    GstIterator* found = gst_bin_iterate_all_by_element_factory_name(GST_BIN(pipeline), X264_CHANGE_ENCODER);
    GValue item = G_VALUE_INIT;
    if (found && gst_iterator_next(found, &item) == GST_ITERATOR_OK) {
        encoder = retain(GST_ELEMENT(g_value_get_object(&item)));
        g_value_unset(&item);
    }
    if (found) gst_iterator_free(found);
    return encoder;
}

}  // namespace

void fit_encoder_to_picture(GstElement* pipeline, int width, int height) {
    // x264 slices each picture over its threads (and the decoder decodes the slices side by
    // side): about one per third of a million pixels, so a frame of a large screen takes about
    // as long as one of 1280x720, which gets two (six at 1920x1080). More would only cost CPU there.
    constexpr std::int64_t PIXELS_PER_THREAD = 340'000;
    const auto threads = static_cast<guint>(std::clamp<std::int64_t>(std::int64_t(width) * height / PIXELS_PER_THREAD, 2, 8));
    if (GstPtr<GstElement> encoder = change_encoder(pipeline)) g_object_set(encoder.get(), "threads", threads, nullptr);
}

std::function<bool()> encoder_refined(GstElement* pipeline) {
    GstPtr<GstElement> encoder = change_encoder(pipeline);
    if (!encoder) return {};
    return [encoder = std::shared_ptr<GstElement>(encoder.release(), gst_object_unref)] {
        gboolean refined = FALSE;
        g_object_get(encoder.get(), REFINED_PROPERTY, &refined, nullptr);
        return refined == TRUE;
    };
}

std::string capture_description(const CaptureCandidate& candidate, bool test_source, std::uint32_t fps) {
    if (candidate.custom) return candidate.chain + " ! " + capture_tail();
    return capture_source(test_source, fps) + " ! " + candidate.chain + " ! " + capture_tail();
}

}  // namespace nelvora
