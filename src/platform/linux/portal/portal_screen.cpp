/*
 * Reads the shared screen from the portal's PipeWire stream through a GStreamer pipeline ending in
 * an appsink, and tracks whether the share has ended. GStreamer's threads store each new sample in
 * a Shared block under its mutex and signal its condition variable. Error and end-of-stream
 * messages, the session closing and the stream watch all mark Shared as lost. The capturing thread
 * calls wait, then take_changes to adopt the newest sample, then refresh to map it and learn which
 * rows changed, then image to read it.
 */
#include "platform/linux/portal/portal_screen.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "core/gst_ptr.h"

namespace nelvora::portal {

// Held by a shared_ptr. The pipeline's callbacks get a raw pointer to it, while closures handed
// out hold only a weak one.
struct PortalScreen::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    GstMiniPtr<GstSample> newest;  // the latest picture the stream sent, not yet taken
    // Set by wake and waker and cleared by each wait, so one wake ends one wait.
    bool woken = false;
    bool lost = false;
    std::string reason;

    void lose(std::string why) {
        std::lock_guard lock(mutex);
        // Loss is final and the first reason is kept; a later error or end of stream does not
        // overwrite it.
        if (lost) return;
        lost = true;
        reason = std::move(why);
        changed.notify_all();
    }
};

// A picture held mapped: its buffer goes back to the compositor once the frame is let go.
struct PortalScreen::Frame {
    GstMiniPtr<GstSample> sample;
    GstVideoFrame video{};
    bool mapped = false;

    explicit Frame(GstMiniPtr<GstSample> s) : sample(std::move(s)) {}
    ~Frame() {
        if (mapped) gst_video_frame_unmap(&video);
    }
    // Fails when the sample lacks caps or a buffer, or when its caps are not video. mapped then
    // stays false and rows() yields an empty image.
    bool map() {
        GstVideoInfo info;
        GstCaps* caps = gst_sample_get_caps(sample.get());
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return false;
        mapped = gst_video_frame_map(&video, &info, buffer, GST_MAP_READ);
        return mapped;
    }
    ScreenImage rows() const {
        if (!mapped) return {};
        return {static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&video, 0)), GST_VIDEO_FRAME_WIDTH(&video),
                GST_VIDEO_FRAME_HEIGHT(&video), GST_VIDEO_FRAME_PLANE_STRIDE(&video, 0)};
    }
};

namespace {

// Returns 0 by 0 when the caps cannot be read.
std::pair<int, int> sample_size(GstSample* sample) {
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    if (!caps || !gst_video_info_from_caps(&info, caps)) return {0, 0};
    return {GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info)};
}

// Runs on the pipeline's streaming thread.
GstFlowReturn on_sample(GstAppSink* sink, gpointer data) {
    auto* shared = static_cast<PortalScreen::Shared*>(data);
    GstMiniPtr<GstSample> sample(gst_app_sink_pull_sample(sink));
    if (!sample) return GST_FLOW_OK;
    GstMiniPtr<GstSample> older;  // let go of outside the lock: the compositor gets it back
    {
        std::lock_guard lock(shared->mutex);
        older = std::move(shared->newest);
        shared->newest = std::move(sample);
    }
    shared->changed.notify_all();
    return GST_FLOW_OK;
}

// Called synchronously on the posting thread. Every message is dropped, so none is queued on the
// bus.
GstBusSyncReply on_bus(GstBus*, GstMessage* message, gpointer data) {
    auto* shared = static_cast<PortalScreen::Shared*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* raw = nullptr;
        gst_message_parse_error(message, &raw, nullptr);
        GErrorPtr error(raw);
        shared->lose(std::string("the screen's PipeWire stream failed: ") +
                     (error && error->message ? error->message : "unknown error"));
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        shared->lose(SHARE_ENDED);
    }
    return GST_BUS_DROP;
}

}  // namespace

Result<std::unique_ptr<PortalScreen>> PortalScreen::open(std::shared_ptr<PortalSession> session) {
    std::unique_ptr<PortalScreen> screen(new PortalScreen());
    screen->session_ = session;
    screen->shared_ = std::make_shared<Shared>();
    // The first of two PipeWire connections: the pipeline reads this one, and the destructor
    // closes it.
    auto pipewire = session->open_pipewire_remote();
    if (!pipewire) return pipewire.error();
    screen->pipewire_fd_ = *pipewire;
    // The compositor's own formats for memory it shares; the alpha of BGRA is not looked at.
    const std::string description = "pipewiresrc name=src fd=" + std::to_string(screen->pipewire_fd_) +
                                    " path=" + std::to_string(session->stream().node) +
                                    " ! video/x-raw,format={BGRx,BGRA} ! appsink name=frames sync=false";
    GError* raw = nullptr;
    GstElement* parsed = gst_parse_launch(description.c_str(), &raw);
    GErrorPtr error(raw);
    // A floating pipeline is sunk so the screen holds an ordinary reference. A parse that returns
    // a pipeline together with an error is still a failure.
    if (parsed && g_object_is_floating(parsed)) gst_object_ref_sink(parsed);
    if (error || !parsed) {
        if (parsed) gst_object_unref(parsed);
        return Error(std::string("cannot read the screen's PipeWire stream: ") +
                     (error && error->message ? error->message : "no pipeline"));
    }
    // Stored before the remaining steps, so any early return from here on stops and releases the
    // pipeline through the destructor.
    screen->pipeline_ = parsed;
    auto sink = adopt(gst_bin_get_by_name(GST_BIN(parsed), "frames"));
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = on_sample;
    // The raw Shared pointer stays valid while the pipeline runs, because the destructor stops the
    // pipeline before the shared_ member is destroyed.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, screen->shared_.get(), nullptr);
    auto bus = adopt(gst_element_get_bus(parsed));
    gst_bus_set_sync_handler(bus.get(), on_bus, screen->shared_.get(), nullptr);
    std::weak_ptr<Shared> weak = screen->shared_;
    screen->watch_ = session->watch_closed([weak] {
        if (auto shared = weak.lock()) shared->lose(SHARE_ENDED);
    });
    auto watch_fd = session->open_pipewire_remote();
    if (!watch_fd) return watch_fd.error();
    auto stream_watch = StreamWatch::start(*watch_fd, session->stream().node, [weak] {
        if (auto shared = weak.lock()) shared->lose(SHARE_ENDED);
    });
    if (!stream_watch) return stream_watch.error();
    screen->stream_watch_ = std::move(*stream_watch);
    if (gst_element_set_state(parsed, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        return Error("cannot read the screen's PipeWire stream");
    }

    // Blocks up to FIRST_PICTURE_WAIT for a first sample or a loss; a loss is reported even if a
    // picture also arrived.
    std::unique_lock lock(screen->shared_->mutex);
    screen->shared_->changed.wait_for(lock, FIRST_PICTURE_WAIT,
                                      [&] { return screen->shared_->newest || screen->shared_->lost; });
    if (screen->shared_->lost) return Error(screen->shared_->reason);
    if (!screen->shared_->newest) return Error("the desktop sent no picture of the screen");
    // The first sample stays in newest, so the first take_changes still hands it out, without a
    // resize because the sizes already match.
    std::tie(screen->width_, screen->height_) = sample_size(screen->shared_->newest.get());
    lock.unlock();
    session->set_picture_size(screen->width_, screen->height_);
    return screen;
}

// Both watches are dropped first. Then the held frames are unmapped and their samples released,
// and the pipeline is stopped and released. The descriptor it was given is closed last.
PortalScreen::~PortalScreen() {
    if (session_) session_->unwatch_closed(watch_);
    stream_watch_.reset();
    pending_.reset();
    current_.reset();
    if (auto* pipeline = static_cast<GstElement*>(pipeline_)) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    if (pipewire_fd_ >= 0) ::close(pipewire_fd_);
}

// A sample left untaken keeps the predicate true, so wait returns at once until take_changes runs.
void PortalScreen::wait(std::optional<std::chrono::nanoseconds> timeout) {
    std::unique_lock lock(shared_->mutex);
    auto ready = [&] { return shared_->newest || shared_->woken || shared_->lost; };
    if (timeout) {
        shared_->changed.wait_for(lock, *timeout, ready);
    } else {
        shared_->changed.wait(lock, ready);
    }
    shared_->woken = false;
}

void PortalScreen::wake() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->woken = true;
    }
    shared_->changed.notify_all();
}

// Unlike wake, the closure may be called after the screen is gone; the weak pointer then no longer
// locks, and the call does nothing.
std::function<void()> PortalScreen::waker() const {
    std::weak_ptr<Shared> weak = shared_;
    return [weak] {
        auto shared = weak.lock();
        if (!shared) return;
        {
            std::lock_guard lock(shared->mutex);
            shared->woken = true;
        }
        shared->changed.notify_all();
    };
}

PortalScreen::Changes PortalScreen::take_changes() {
    GstMiniPtr<GstSample> sample;
    {
        std::lock_guard lock(shared_->mutex);
        sample = std::move(shared_->newest);
    }
    // No new sample gives default Changes, and the pending frame is left as it was.
    if (!sample) return {};
    Changes changes{true, false};
    const auto [width, height] = sample_size(sample.get());
    // Example: a 1920 by 1080 picture after a 2560 by 1440 one sets resized and tells the session
    // the new size.
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        changes.resized = true;
        session_->set_picture_size(width, height);  // where the pointer's coordinates lie
    }
    pending_ = std::make_unique<Frame>(std::move(sample));  // a picture not yet refreshed is replaced
    return changes;
}

Result<RowSpans> PortalScreen::refresh() {
    if (lost()) return Error(lost_reason());
    if (!pending_) return RowSpans();
    // A picture that cannot be mapped is dropped, so the next call returns no rows unless another
    // sample is taken first.
    if (!pending_->map()) {
        pending_.reset();
        return Error("cannot read a picture of the screen");
    }
    const ScreenImage after = pending_->rows();
    RowSpans rows = current_ ? changed_rows(current_->rows(), after) : RowSpans();
    // With no earlier picture, every row from 0 to the picture's height counts as changed.
    if (!current_) rows.add(0, after.height);
    // The previous current frame is destroyed here, which unmaps it and releases its sample.
    current_ = std::move(pending_);
    return rows;
}

// The returned pixels stay valid only until the next successful refresh or the screen's
// destruction.
ScreenImage PortalScreen::image() const { return current_ ? current_->rows() : ScreenImage{}; }

bool PortalScreen::lost() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->lost;
}

std::string PortalScreen::lost_reason() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->reason;
}

}  // namespace nelvora::portal
