#pragma once
// When the screen source sends a frame. A frame leaves when the screen or the pointer changed,
// at most one change per frame interval. Besides: a run at the full rate after a key frame (the
// start, a new viewer, a lost picture), so the viewer's picture sharpens at once; and repeats of
// the picture once changes (or that run) have stopped, so the encoder refines it to its quality
// floor and later small changes cost only themselves. The repeats only fill time nothing else
// wants: a change never waits for one.

#include <chrono>
#include <cstdint>
#include <optional>

namespace nelvora {

using PacerClock = std::chrono::steady_clock;

// The full-rate run after a key frame lasts a second's frames and this many more, a margin for a
// viewer (the test client counts 30) that missed the first.
inline constexpr std::uint32_t KEY_RUN_MARGIN = 2;
// Quiet after the last change before the repeats start, and how long they may go on at the
// full rate when the encoder does not settle sooner. A shorter quiet than the gaps between keys
// typed at speed would cost repeats per key.
inline constexpr std::chrono::milliseconds REFINE_AFTER{250};
inline constexpr std::chrono::milliseconds REFINE_LIMIT{3000};

class FramePacer {
public:
    // At most `fps` frames a second (at least 1).
    explicit FramePacer(std::uint32_t fps);

    PacerClock::duration interval() const { return interval_; }
    // The most repeats after the changes stop: REFINE_LIMIT's worth at the full rate, at least one.
    std::uint32_t refine_frames() const { return refine_frames_; }

    // The screen or the pointer changed.
    void changed(PacerClock::time_point now);
    // A key frame was asked for: the next frame is due at once (within the frame interval),
    // the full-rate run starts over and its picture is refined after it.
    void key_frame();
    // When the next frame is due, possibly in the past; none while nothing is to be sent.
    std::optional<PacerClock::time_point> next_frame() const;
    // A frame left at `now`.
    void sent(PacerClock::time_point now);
    // The encoder added next to nothing to the last repeat: the picture is as sharp as it
    // gets, so no more repeats until the next change or key frame.
    void settled() { refine_left_ = 0; }

    // Whether the next frame carries a change (else it sends the same picture again).
    bool change_pending() const { return change_pending_; }
    // Whether the next frame only repeats the picture (no change, no key frame, no run).
    bool repeating() const { return !change_pending_ && !key_pending_ && run_left_ == 0; }

private:
    std::uint32_t fps_;
    PacerClock::duration interval_;
    std::uint32_t refine_frames_;
    std::optional<PacerClock::time_point> last_sent_;
    std::optional<PacerClock::time_point> last_paced_;  // the last frame that was not a repeat
    std::optional<PacerClock::time_point> last_change_;
    bool change_pending_ = false;
    bool key_pending_ = false;
    std::uint32_t run_left_ = 0;     // full-rate frames still to send
    std::uint32_t refine_left_ = 0;  // repeats still to send once quiet
};

}  // namespace nelvora
