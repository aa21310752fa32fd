#include "capture/screen_capture.h"

#include <gst/video/video.h>

#include <algorithm>

#include "capture/capture_bus.h"

namespace nelvora {

ScreenCapture::ScreenCapture(std::string encoder, GstPtr<GstElement> pipeline,
                             std::shared_ptr<CaptureSubscribers> subscribers, CaptureClock clock,
                             std::unique_ptr<ScreenFeed> feed, std::shared_ptr<platform::Desktop> desktop)
    : encoder_(std::move(encoder)),
      pipeline_(std::move(pipeline)),
      subscribers_(std::move(subscribers)),
      key_(std::make_unique<KeyState>()),
      clock_(std::move(clock)),
      feed_(std::move(feed)),
      desktop_(std::move(desktop)) {
    key_->last_key = clock_();
}

ScreenCapture& ScreenCapture::operator=(ScreenCapture&& other) {
    if (this != &other) {
        close();
        encoder_ = std::move(other.encoder_);
        pipeline_ = std::move(other.pipeline_);
        subscribers_ = std::move(other.subscribers_);
        key_ = std::move(other.key_);
        clock_ = std::move(other.clock_);
        feed_ = std::move(other.feed_);
        desktop_ = std::move(other.desktop_);
    }
    return *this;
}

void ScreenCapture::add_subscriber(GstElement* appsrc) {
    if (!subscribers_ || !appsrc) return;
    {
        std::lock_guard lock(subscribers_->mutex);
        auto& list = subscribers_->list;
        const bool present = std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.get() == appsrc; });
        if (!present) list.push_back(retain(appsrc));
    }
    request_key_frame(true);
}

void ScreenCapture::remove_subscriber(GstElement* appsrc) {
    if (!subscribers_) return;
    std::lock_guard lock(subscribers_->mutex);
    std::erase_if(subscribers_->list, [&](const auto& e) { return e.get() == appsrc; });
}

std::size_t ScreenCapture::subscriber_count() const {
    if (!subscribers_) return 0;
    std::lock_guard lock(subscribers_->mutex);
    return subscribers_->list.size();
}

void ScreenCapture::request_key_frame(bool force) {
    if (!pipeline_ || !key_) return;
    std::lock_guard lock(key_->mutex);
    const auto now = clock_();
    if (!force) {
        // A clock that seems to run backwards counts as no time passed.
        const auto elapsed = now > key_->last_key ? now - key_->last_key : std::chrono::steady_clock::duration::zero();
        if (elapsed < KEY_FRAME_INTERVAL) return;
    }
    key_->last_key = now;
    auto out = adopt(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "out"));
    if (!out) return;
    // Travels upstream from the appsink to the encoder. Not all-headers: parser and payloader
    // already put the parameter sets in front of every IDR, inside its access unit, whereas
    // all-headers makes them a marked packet of their own that receivers take for a frame.
    gst_element_send_event(out.get(), gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, FALSE, 0));
    // The event has reached the encoder by now; the picture follows it.
    if (feed_) feed_->key_frame();
}

void ScreenCapture::close() {
    feed_.reset();  // nothing pushes into a pipeline on its way down
    if (pipeline_) {
        if (auto bus = adopt(gst_element_get_bus(pipeline_.get()))) remove_capture_bus_handler(bus.get());
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        pipeline_.reset();
    }
    subscribers_.reset();
    desktop_.reset();
    encoder_.clear();
}

}  // namespace nelvora
