/*
 * Applies the capture limits: a bit rate of at least 300 kbit/s, 1 to 60 frames a second, and
 * kbit/s turned into bit/s.
 */
#include "capture/capture_settings.h"

#include <algorithm>
#include <limits>

namespace nelvora {

std::uint32_t effective_bitrate_kbps(std::uint32_t bitrate_kbps) { return std::max<std::uint32_t>(bitrate_kbps, 300); }

std::uint32_t effective_fps(std::uint32_t max_fps) { return std::clamp<std::uint32_t>(max_fps, 1, 60); }

std::uint32_t kbps_to_bps(std::uint32_t kbps) {
    // Widened to 64 bits first: 5,000,000 kbit/s would wrap in 32 bits.
    const std::uint64_t bps = std::uint64_t{kbps} * 1000;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bps, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace nelvora
