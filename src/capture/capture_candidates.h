#pragma once
// The pipeline texts of a capture and the encoders tried, in order.

#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_settings.h"

namespace nelvora {

struct CaptureCandidate {
    std::string name;   // "custom", "mfh264enc", "x264enc" or "openh264enc"
    bool custom = false;
    std::string chain;  // the custom text, or the encoder chain with its bit rate filled in
};

// The screen source, or the moving test picture, at `fps` frames a second.
std::string capture_source(bool test_source, std::uint32_t fps);

// Parser, payloader and the appsink "out".
std::string capture_tail();

// The custom text when set, then each built-in encoder whose factory exists, with the bit rate
// limited to what that factory accepts.
std::vector<CaptureCandidate> capture_candidates(const CaptureSettings& settings);

// The whole pipeline description of one candidate.
std::string capture_description(const CaptureCandidate& candidate, bool test_source, std::uint32_t fps);

}  // namespace nelvora
