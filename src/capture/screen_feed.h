#pragma once
// The built-in screen source: a thread that reads the rows of the screen that changed,
// converts them into I420 pictures and pushes those into the capture pipeline's appsrc
// "screen", paced by a FramePacer. A repeat of an unchanged picture sends the last one again,
// neither read nor converted. While nothing changes it sleeps on the screen source, but for a
// look, four times a second, at where the pointer is on a source whose server may hold back word
// of a move (an X warp).

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "capture/encoded_frames.h"
#include "capture/frame_pacer.h"
#include "capture/i420_pool.h"
#include "core/gst_ptr.h"
#include "platform/screen_source.h"

namespace nelvora {

class ScreenFeed {
public:
    // Sets the appsrc's caps and starts the thread; the first picture leaves at once. `encoded`
    // counts what comes out of the encoder (none: the repeats run to their limit).
    ScreenFeed(GstElement* appsrc, std::unique_ptr<platform::ScreenSource> screen, std::uint32_t fps,
               std::shared_ptr<EncodedFrames> encoded);
    ~ScreenFeed() { stop(); }
    ScreenFeed(const ScreenFeed&) = delete;
    ScreenFeed& operator=(const ScreenFeed&) = delete;

    // A key frame was asked for: the picture goes out again at once, then the full-rate run.
    // Any thread.
    void key_frame();
    // Ends and joins the thread; a second call does nothing.
    void stop();

private:
    void run();
    // A new size: new caps, new pictures, everything read again.
    void restart_pictures();
    // Reads and converts what changed into a picture; none while every picture is held or when
    // the read failed (`failed`).
    GstMiniPtr<GstBuffer> make_picture(Result<RowSpans>& read);
    // Pushes a picture; `repeat` when it only repeats the last one. False when the pipeline is going.
    bool push(GstBuffer* buffer, bool repeat);
    void fail(const std::string& reason);
    bool last_repeat_settled() const;

    GstPtr<GstElement> appsrc_;
    std::unique_ptr<platform::ScreenSource> screen_;
    FramePacer pacer_;
    std::uint32_t fps_;
    std::optional<I420Pool> pictures_;
    GstMiniPtr<GstBuffer> last_;  // the picture sent last, for repeats
    std::shared_ptr<EncodedFrames> encoded_;
    const bool checks_pointer_;  // the source wants check_pointer() now and then
    PacerClock::time_point pointer_asked_{};  // by the last refresh or check
    std::uint64_t pushed_ = 0;
    bool repeat_out_ = false;  // the last frame pushed was a repeat, not yet judged
    std::atomic<bool> stopping_{false};
    std::atomic<bool> key_asked_{false};
    std::thread thread_;
};

}  // namespace nelvora
