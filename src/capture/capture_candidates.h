#pragma once
// The pipeline texts of a capture and the encoders tried, in order.

#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/capture_settings.h"

namespace nelvora {

// The appsrc of the built-in screen source, which the screen feed fills.
inline constexpr const char* SCREEN_SOURCE_NAME = "screen";

struct CaptureCandidate {
    std::string name;   // "custom", "mfh264enc", "x264enc" or "openh264enc"
    bool custom = false;
    std::string chain;  // the custom text, or the encoder chain with its bit rate filled in
};

// The moving test picture at `fps` frames a second, or the appsrc the screen feed fills.
std::string capture_source(bool test_source, std::uint32_t fps);

// The whole screen grabbed `fps` times a second whatever changes, through ximagesrc: what a
// `capture_pipeline` can name to get the earlier capture, and the bench's baseline.
std::string fixed_rate_screen_source(std::uint32_t fps);

// Parser, payloader and the appsink "out".
std::string capture_tail();

// The custom text when set, then each built-in encoder whose factory exists, with the bit rate
// limited to what that factory accepts.
std::vector<CaptureCandidate> capture_candidates(const CaptureSettings& settings);

// Settings of a built-in encoder that depend on the picture's size, set on the parsed pipeline
// before it starts; a pipeline without such an encoder is left alone.
void fit_encoder_to_picture(GstElement* pipeline, int width, int height);
// Whether the pipeline's encoder says its last picture reached its quality; empty for an encoder
// that cannot say.
std::function<bool()> encoder_refined(GstElement* pipeline);

// The whole pipeline description of one candidate.
std::string capture_description(const CaptureCandidate& candidate, bool test_source, std::uint32_t fps);

}  // namespace nelvora
