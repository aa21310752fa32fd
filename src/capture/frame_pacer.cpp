#include "capture/frame_pacer.h"

#include <algorithm>

namespace nelvora {

FramePacer::FramePacer(std::uint32_t fps)
    : fps_(std::max<std::uint32_t>(fps, 1)),
      interval_(std::chrono::duration_cast<PacerClock::duration>(std::chrono::seconds(1)) / fps_) {}

void FramePacer::changed(PacerClock::time_point now) {
    change_pending_ = true;
    last_change_ = now;
}

void FramePacer::key_frame() {
    key_pending_ = true;
    run_left_ = fps_ + KEY_RUN_MARGIN;
}

std::optional<PacerClock::time_point> FramePacer::next_frame() const {
    // No earlier than one interval after the last frame.
    const auto earliest = last_sent_ ? *last_sent_ + interval_ : PacerClock::time_point::min();
    if (change_pending_ || key_pending_ || run_left_ > 0) return earliest;
    if (refine_left_ > 0 && last_change_) return std::max(earliest, *last_change_ + REFINE_AFTER);
    return std::nullopt;
}

void FramePacer::sent(PacerClock::time_point now) {
    last_sent_ = now;
    key_pending_ = false;
    if (run_left_ > 0) --run_left_;
    if (change_pending_) {
        change_pending_ = false;
        refine_left_ = REFINE_FRAMES;
    } else if (run_left_ == 0 && refine_left_ > 0 && last_change_ && now >= *last_change_ + REFINE_AFTER) {
        --refine_left_;
    }
}

}  // namespace nelvora
