#pragma once
// When the screen source sends a frame. A frame leaves when the screen or the pointer changed,
// at most one change per frame interval. Besides: a run at the full rate after a key frame (the
// start, a new viewer, a lost picture), so the viewer's picture sharpens at once; and a few
// repeats of the picture once changes have stopped for a while, so the encoder refines it. The
// repeats only fill time nothing else wants: a change never waits for one.

#include <chrono>
#include <cstdint>
#include <optional>

namespace nelvora {

using PacerClock = std::chrono::steady_clock;

// The full-rate run after a key frame lasts a second's frames and this many more, a margin for a
// viewer (the test client counts 30) that missed the first.
inline constexpr std::uint32_t KEY_RUN_MARGIN = 2;
// Quiet after the last change before the repeats start, and how many there are. Shorter than
// the gaps between keys typed at speed would cost a repeat per key.
inline constexpr std::chrono::milliseconds REFINE_AFTER{250};
inline constexpr std::uint32_t REFINE_FRAMES = 12;

class FramePacer {
public:
    // At most `fps` frames a second (at least 1).
    explicit FramePacer(std::uint32_t fps);

    PacerClock::duration interval() const { return interval_; }

    // The screen or the pointer changed.
    void changed(PacerClock::time_point now);
    // A key frame was asked for: the next frame is due at once (within the frame interval)
    // and the full-rate run starts over.
    void key_frame();
    // When the next frame is due, possibly in the past; none while nothing is to be sent.
    std::optional<PacerClock::time_point> next_frame() const;
    // A frame left at `now`.
    void sent(PacerClock::time_point now);

    // Whether the next frame carries a change (else it repeats the picture).
    bool change_pending() const { return change_pending_; }

private:
    std::uint32_t fps_;
    PacerClock::duration interval_;
    std::optional<PacerClock::time_point> last_sent_;
    std::optional<PacerClock::time_point> last_paced_;  // the last frame that was not a repeat
    std::optional<PacerClock::time_point> last_change_;
    bool change_pending_ = false;
    bool key_pending_ = false;
    std::uint32_t run_left_ = 0;     // full-rate frames still to send
    std::uint32_t refine_left_ = 0;  // repeats still to send once quiet
};

}  // namespace nelvora
