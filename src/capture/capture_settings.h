#pragma once
// What a capture start takes from the settings, and the limits applied to it.

#include <cstdint>
#include <optional>
#include <string>

namespace nelvora {

struct CaptureSettings {
    std::optional<std::string> capture_pipeline;  // tried before the built-in encoders
    std::uint32_t bitrate_kbps = 0;
    std::uint32_t max_fps = 0;
};

// At least 300 kbit/s: below that the picture is unreadable.
std::uint32_t effective_bitrate_kbps(std::uint32_t bitrate_kbps);

// 1 to 60 frames a second.
std::uint32_t effective_fps(std::uint32_t max_fps);

// kbit/s to bit/s, saturating instead of wrapping a 32-bit number.
std::uint32_t kbps_to_bps(std::uint32_t kbps);

}  // namespace nelvora
