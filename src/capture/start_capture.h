#pragma once
// Starting the shared capture: the first candidate that delivers a packet wins.

#include <chrono>
#include <vector>

#include "capture/capture_bus.h"
#include "capture/capture_candidates.h"
#include "capture/capture_settings.h"
#include "capture/screen_capture.h"
#include "core/result.h"
#include "platform/desktop.h"

namespace nelvora {

// How long a candidate has to deliver its first packet.
inline constexpr std::chrono::milliseconds FIRST_PACKET_WAIT{2500};

// Blocks up to FIRST_PACKET_WAIT per candidate. `on_failed` reports failures after the start;
// it is released with the capture, or at once when nothing starts. `clock` times key-frame requests.
// The built-in candidates read the screen of `desktop`, which the capture keeps for its life.
Result<ScreenCapture> start_capture(bool test_source, const CaptureSettings& settings, CaptureFailedCallback on_failed,
                                    CaptureClock clock = std::chrono::steady_clock::now,
                                    std::shared_ptr<platform::Desktop> desktop = nullptr);

// The same over a given candidate list, at `fps` frames a second.
Result<ScreenCapture> start_capture_from(const std::vector<CaptureCandidate>& candidates, bool test_source,
                                         std::uint32_t fps, CaptureFailedCallback on_failed, CaptureClock clock,
                                         std::shared_ptr<platform::Desktop> desktop = nullptr);

}  // namespace nelvora
