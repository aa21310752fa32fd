/*
 * Keeps the pacing state the screen feed drives: changed and key_frame mark what is pending,
 * next_frame works out when a frame is due, and sent clears what was pending and counts down the
 * run and the repeats.
 */
#include "capture/frame_pacer.h"

#include <algorithm>

namespace nelvora {

FramePacer::FramePacer(std::uint32_t fps)
    : fps_(std::max<std::uint32_t>(fps, 1)),
      interval_(std::chrono::duration_cast<PacerClock::duration>(std::chrono::seconds(1)) / fps_),
      refine_frames_(std::max<std::uint32_t>(1, static_cast<std::uint32_t>(fps_ * REFINE_LIMIT.count() / 1000))) {}

void FramePacer::changed(PacerClock::time_point now) {
    change_pending_ = true;
    last_change_ = now;
}

void FramePacer::key_frame() {
    key_pending_ = true;
    run_left_ = fps_ + KEY_RUN_MARGIN;
    refine_left_ = refine_frames_;
}

std::optional<PacerClock::time_point> FramePacer::next_frame() const {
    // One interval after the last frame that was not a repeat; a repeat one after any frame.
    const auto after = [&](const std::optional<PacerClock::time_point>& last) {
        return last ? *last + interval_ : PacerClock::time_point::min();
    };
    // A change, key frame or run frame is timed from the last frame that was not a repeat, so a
    // repeat just sent never delays it.
    if (change_pending_ || key_pending_ || run_left_ > 0) return after(last_paced_);
    if (refine_left_ == 0) return std::nullopt;
    if (!last_change_) return after(last_sent_);
    return std::max(after(last_sent_), *last_change_ + REFINE_AFTER);
}

void FramePacer::sent(PacerClock::time_point now) {
    const bool repeat = repeating();
    last_sent_ = now;
    if (!repeat) last_paced_ = now;
    key_pending_ = false;
    if (run_left_ > 0) --run_left_;
    if (change_pending_) {
        change_pending_ = false;
        refine_left_ = refine_frames_;
    } else if (repeat && refine_left_ > 0 && (!last_change_ || now >= *last_change_ + REFINE_AFTER)) {
        --refine_left_;
    }
}

}  // namespace nelvora
