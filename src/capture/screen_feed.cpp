#include "capture/screen_feed.h"

#include <gst/app/gstappsrc.h>
#include <pthread.h>

#include <string>

namespace nelvora {

namespace {

// Reads that fail one after another (not a resize racing the read) end the capture.
constexpr int MAX_FAILED_READS = 20;

void release_picture(gpointer hold) { delete static_cast<std::shared_ptr<void>*>(hold); }

}  // namespace

ScreenFeed::ScreenFeed(GstElement* appsrc, x11::XScreen screen, std::uint32_t fps)
    : appsrc_(retain(appsrc)), screen_(std::move(screen)), pacer_(fps), fps_(fps) {
    set_caps();
    pacer_.key_frame();
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "screen");
}

void ScreenFeed::key_frame() {
    key_asked_ = true;
    screen_.wake();
}

void ScreenFeed::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    screen_.wake();
    thread_.join();
}

void ScreenFeed::set_caps() {
    // The rate is the most the screen sends; frames come only when it changed.
    GstMiniPtr<GstCaps> caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT,
                                                 screen_.width(), "height", G_TYPE_INT, screen_.height(), "framerate",
                                                 GST_TYPE_FRACTION, static_cast<int>(fps_), 1, nullptr));
    gst_app_src_set_caps(GST_APP_SRC(appsrc_.get()), caps.get());
}

bool ScreenFeed::push(x11::ScreenPicture picture) {
    // The shared memory itself travels: the converter reads it where the server wrote it.
    auto* hold = new std::shared_ptr<void>(std::move(picture.hold));
    GstBuffer* buffer = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, picture.pixels, picture.size, 0,
                                                    picture.size, hold, release_picture);
    const GstFlowReturn flow = gst_app_src_push_buffer(GST_APP_SRC(appsrc_.get()), buffer);
    return flow == GST_FLOW_OK || flow == GST_FLOW_FLUSHING;
}

void ScreenFeed::fail(const std::string& reason) {
    GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, reason.c_str());
    gst_element_post_message(appsrc_.get(), gst_message_new_error(GST_OBJECT(appsrc_.get()), error, nullptr));
    g_error_free(error);
}

void ScreenFeed::run() {
    int failed_reads = 0;
    while (!stopping_) {
        const x11::ScreenChanges changes = screen_.take_changes();
        if (screen_.lost()) return fail("the X display went away");
        const auto now = PacerClock::now();
        if (key_asked_.exchange(false)) pacer_.key_frame();
        if (changes.resized) set_caps();
        if (changes.any()) pacer_.changed(now);
        const auto due = pacer_.next_frame();
        if (!due || *due > now) {
            screen_.wait(due ? std::optional(*due - now) : std::nullopt);
            continue;
        }
        if (!screen_.can_grab()) {
            screen_.wait(std::nullopt);  // a released picture rings
            continue;
        }
        auto picture = screen_.grab();
        if (!picture) {
            if (screen_.lost()) return fail("the X display went away");
            if (++failed_reads >= MAX_FAILED_READS) return fail(picture.error().message());
            screen_.wait(pacer_.interval());  // a resize on its way comes as an event
            continue;
        }
        failed_reads = 0;
        if (!push(std::move(*picture))) return;  // the pipeline is going
        pacer_.sent(now);
    }
}

}  // namespace nelvora
