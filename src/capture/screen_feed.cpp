#include "capture/screen_feed.h"

#include <gst/app/gstappsrc.h>
#include <pthread.h>

#include <chrono>
#include <string>

#include "capture/changed_rows_meta.h"

namespace nelvora {

namespace {

// What each picture cost, for the bench: GST_DEBUG=nelvora-screen:5.
GST_DEBUG_CATEGORY_STATIC(screen_debug);

int micros_since(std::chrono::steady_clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

// Reads that fail one after another (not a resize racing the read) end the capture.
constexpr int MAX_FAILED_READS = 20;
// How long the pointer goes unasked for at most: a warp the server has not passed on yet (it does
// when it next writes to any client) shows by then. More often costs a still screen more than
// the wake-ups are worth.
constexpr std::chrono::milliseconds POINTER_CHECK{250};
// An encoded repeat this small left the picture next to untouched (an unchanged frame is a few
// dozen bytes at any size): more repeats would not sharpen it.
constexpr std::uint32_t SETTLED_BYTES = 512;

}  // namespace

ScreenFeed::ScreenFeed(GstElement* appsrc, std::unique_ptr<platform::ScreenSource> screen, std::uint32_t fps,
                       std::shared_ptr<EncodedFrames> encoded)
    : appsrc_(retain(appsrc)),
      screen_(std::move(screen)),
      pacer_(fps),
      fps_(fps),
      encoded_(std::move(encoded)),
      checks_pointer_(!screen_->reports_every_move()) {
    GST_DEBUG_CATEGORY_INIT(screen_debug, "nelvora-screen", 0, "the screen feed's reads and conversions");
    restart_pictures();
    pacer_.key_frame();
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "screen");
}

void ScreenFeed::key_frame() {
    key_asked_ = true;
    screen_->wake();
}

void ScreenFeed::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    screen_->wake();
    thread_.join();
}

void ScreenFeed::restart_pictures() {
    last_.reset();
    pictures_.emplace(screen_->width(), screen_->height(), screen_->waker());
    // The rate is the most the screen sends; frames come only when it changed. The colorimetry
    // is the conversion's, so the encoder tells the viewer's decoder the same.
    gst_app_src_set_caps(GST_APP_SRC(appsrc_.get()), pictures_->caps(static_cast<int>(fps_)).get());
}

GstMiniPtr<GstBuffer> ScreenFeed::make_picture(Result<RowSpans>& read) {
    const auto start = std::chrono::steady_clock::now();
    read = screen_->refresh();
    if (!read) return nullptr;
    const int read_us = micros_since(start);
    pictures_->changed(*read);
    const platform::ScreenImage image = screen_->image();
    screen_->draw_pointer();
    GstMiniPtr<GstBuffer> picture = pictures_->fill({image.pixels, image.width, image.height, image.stride});
    screen_->erase_pointer();
    // The encoder leaves the other rows alone. A repeat pushes the same buffer, rows and all:
    // rows named that did not change only cost their analysis.
    if (picture) add_changed_rows(picture.get(), *read);
    GST_CAT_DEBUG(screen_debug, "picture rows_changed=%d read_us=%d rows_converted=%d convert_us=%d", read->rows(),
                  read_us, pictures_->rows_converted(), micros_since(start) - read_us);
    return picture;
}

bool ScreenFeed::push(GstBuffer* buffer, bool repeat) {
    // appsrc stamps its own copy of the buffer; the picture's memory is shared, not copied.
    const GstFlowReturn flow = gst_app_src_push_buffer(GST_APP_SRC(appsrc_.get()), gst_buffer_ref(buffer));
    ++pushed_;
    repeat_out_ = repeat;
    return flow == GST_FLOW_OK || flow == GST_FLOW_FLUSHING;
}

void ScreenFeed::fail(const std::string& reason) {
    GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, reason.c_str());
    gst_element_post_message(appsrc_.get(), gst_message_new_error(GST_OBJECT(appsrc_.get()), error, nullptr));
    g_error_free(error);
}

bool ScreenFeed::last_repeat_settled() const {
    // Not out of the encoder yet: judged at the next turn, or not at all if a change comes first.
    if (!encoded_ || encoded_->count.load(std::memory_order_acquire) < pushed_) return false;
    if (encoded_->last_bytes.load(std::memory_order_relaxed) >= SETTLED_BYTES) return false;
    return !encoded_->refined || encoded_->refined();
}

void ScreenFeed::run() {
    int failed_reads = 0;
    while (!stopping_) {
        platform::ScreenChanges changes = screen_->take_changes();
        if (screen_->lost()) return fail(screen_->lost_reason());
        const auto now = PacerClock::now();
        // Each refresh asks where the pointer is; a while without one asks on its own.
        if (checks_pointer_ && now >= pointer_asked_ + POINTER_CHECK) {
            pointer_asked_ = now;
            if (screen_->check_pointer()) changes.pointer = true;
        }
        if (key_asked_.exchange(false)) pacer_.key_frame();
        if (changes.resized) restart_pictures();
        if (repeat_out_ && last_repeat_settled()) {
            pacer_.settled();
            repeat_out_ = false;
        }
        if (changes.any()) pacer_.changed(now);
        const auto due = pacer_.next_frame();
        if (!due || *due > now) {
            const auto until = checks_pointer_ ? std::min(due.value_or(PacerClock::time_point::max()), pointer_asked_ + POINTER_CHECK)
                                               : due;
            screen_->wait(until ? std::optional(*until - now) : std::nullopt);
            continue;
        }
        if (!pacer_.change_pending() && last_) {
            // Nothing changed: the same picture once more, for a key frame or to sharpen it.
            if (!push(last_.get(), pacer_.repeating())) return;  // the pipeline is going
            pacer_.sent(now);
            continue;
        }
        if (!pictures_->can_fill()) {
            screen_->wait(std::nullopt);  // a freed picture rings
            continue;
        }
        Result<RowSpans> read = RowSpans();
        pointer_asked_ = now;
        GstMiniPtr<GstBuffer> picture = make_picture(read);
        if (!read) {
            if (screen_->lost()) return fail(screen_->lost_reason());
            if (++failed_reads >= MAX_FAILED_READS) return fail(read.error().message());
            screen_->wait(pacer_.interval());  // a resize on its way comes as an event
            continue;
        }
        failed_reads = 0;
        if (!picture) continue;  // cannot happen: a picture was free
        if (!push(picture.get(), false)) return;
        last_ = std::move(picture);
        pacer_.sent(now);
    }
}

}  // namespace nelvora
