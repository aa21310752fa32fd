#pragma once
// The one running screen encoder, shared by every attached peer.

#include <gst/gst.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "capture/capture_fanout.h"
#include "capture/screen_feed.h"
#include "core/gst_ptr.h"
#include "platform/desktop.h"

namespace nelvora {

using CaptureClock = std::function<std::chrono::steady_clock::time_point()>;

// Key-frame requests closer together than this are dropped unless forced.
inline constexpr std::chrono::milliseconds KEY_FRAME_INTERVAL{700};

class ScreenCapture {
public:
    // Takes a started pipeline whose appsink callback holds `subscribers`, and the feed of its
    // screen source when it has the built-in one, with the desktop it reads (kept open, a
    // desktop's share lasts as long as its session).
    ScreenCapture(std::string encoder, GstPtr<GstElement> pipeline, std::shared_ptr<CaptureSubscribers> subscribers,
                  CaptureClock clock, std::unique_ptr<ScreenFeed> feed = nullptr,
                  std::shared_ptr<platform::Desktop> desktop = nullptr);
    ~ScreenCapture() { close(); }

    ScreenCapture(ScreenCapture&&) = default;
    ScreenCapture& operator=(ScreenCapture&& other);
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    // "custom", "mfh264enc", "x264enc" or "openh264enc"; empty once closed.
    const std::string& encoder() const { return encoder_; }
    // Borrowed; null once closed.
    GstElement* pipeline() const { return pipeline_.get(); }

    // Attaches a peer's appsrc (once per element) and forces a key frame for it.
    void add_subscriber(GstElement* appsrc);
    // Detaches a departing peer's appsrc.
    void remove_subscriber(GstElement* appsrc);
    std::size_t subscriber_count() const;

    // Asks the encoder for a key frame, and the screen feed for a picture to make it from (a
    // still screen sends nothing else); unforced requests within KEY_FRAME_INTERVAL of the last
    // one are dropped.
    void request_key_frame(bool force);

    // Stops the pipeline and lets go of everything; a second call does nothing.
    void close();

private:
    struct KeyState {
        std::mutex mutex;
        std::chrono::steady_clock::time_point last_key;
    };

    std::string encoder_;
    GstPtr<GstElement> pipeline_;
    std::shared_ptr<CaptureSubscribers> subscribers_;
    std::unique_ptr<KeyState> key_;  // behind a pointer so the capture can move
    CaptureClock clock_;
    std::unique_ptr<ScreenFeed> feed_;  // stopped before the pipeline
    std::shared_ptr<platform::Desktop> desktop_;  // let go of after both
};

}  // namespace nelvora
