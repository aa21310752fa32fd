// Prints the pipeline texts the host builds, so the bench runs its bare baselines with
// gst-launch-1.0 from the very strings the program uses. One line each, "<name> <text>":
// "encode" (the capture string with fakesink for the appsink), "send" (the same stream as RTP on UDP),
// "rtp-caps" (the caps of that stream) and "fixed-rate" (a `capture_pipeline` that grabs the whole
// screen at the frame rate whatever changes, with the x264enc settings it had: the earlier capture). Usage: nelvora-bench-pipelines [--screen] [--fps n]
// [--port n]

#include <gst/gst.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "capture/capture_candidates.h"
#include "capture/capture_settings.h"
#include "capture/x264_change_encoder.h"
#include "config/config.h"
#include "main/command_line.h"
#include "protocol/rtp_caps.h"

namespace {

using namespace nelvora;

// The payloader part of the capture's tail, without the appsink the peers read from.
std::string payloader_of(const std::string& tail) {
    const auto sink = tail.rfind(" ! appsink");
    return sink == std::string::npos ? tail : tail.substr(0, sink);
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(nullptr, nullptr);
    const Args args(argv + 1, argv + argc);
    const Config defaults;
    const auto fps = std::uint32_t(parse_u64(flag_value(args, "--fps").value_or("")).value_or(defaults.max_fps));
    const auto port = flag_value(args, "--port").value_or("5004");
    const bool test_source = !has_flag(args, "--screen");

    const CaptureSettings settings{defaults.capture_pipeline, defaults.bitrate_kbps, fps};
    const auto candidates = capture_candidates(settings);
    if (candidates.empty()) {
        std::fprintf(stderr, "no H.264 encoder is installed\n");
        return 1;
    }
    // The host uses the first candidate that starts; on this machine that is the first one.
    const CaptureCandidate& first = candidates.front();
    // gst-launch-1.0 runs it, which knows GStreamer's own elements: ours is x264enc with these
    // settings but for the rows it leaves alone.
    std::string chain = first.chain;
    if (const auto at = chain.find(X264_CHANGE_ENCODER); at != std::string::npos) {
        chain.replace(at, std::strlen(X264_CHANGE_ENCODER), "x264enc tune=zerolatency speed-preset=ultrafast pass=qual bframes=0");
    }
    const std::string source = first.custom ? first.chain : capture_source(test_source, effective_fps(fps)) + " ! " + chain;
    std::printf("encoder %s\n", first.name.c_str());
    const std::string payloader = payloader_of(capture_tail());
    std::printf("encode %s ! %s ! fakesink sync=false\n", source.c_str(), payloader.c_str());
    std::printf("send %s ! %s ! udpsink host=127.0.0.1 port=%s sync=false\n", source.c_str(), payloader.c_str(),
                port.c_str());
    std::printf("rtp-caps %s\n", host_rtp_caps().c_str());
    // The capture as it was before it followed the screen's changes: the whole screen at the
    // frame rate, with the encoder settings of that time, the baseline of the capture figures.
    std::printf("fixed-rate %s ! videoconvert ! video/x-raw,format=I420 ! x264enc tune=zerolatency "
                "speed-preset=ultrafast bitrate=%u key-int-max=600 bframes=0 threads=2 ! "
                "video/x-h264,profile=constrained-baseline\n",
                fixed_rate_screen_source(effective_fps(fps)).c_str(), effective_bitrate_kbps(settings.bitrate_kbps));
    return 0;
}
