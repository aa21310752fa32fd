/*
 * Tries each capture candidate in turn: its text is parsed into a pipeline, the appsink "out" is
 * wired to a fresh subscriber list, and built-in candidates get the desktop's screen opened and a
 * ScreenFeed pushing into the appsrc. A candidate wins only when its first packet arrives within
 * FIRST_PACKET_WAIT; a parse failure, state change failure, bus error, end of stream or silence
 * moves on to the next. The winner's bus gets the failure handler, and its pipeline, subscribers,
 * feed and desktop go into a ScreenCapture. StopOnFailure stops the feed, then the pipeline, on
 * any return after PLAYING was asked for, until it is disarmed on success.
 */
#include "capture/start_capture.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <atomic>
#include <cstdio>
#include <optional>

#include "capture/capture_fanout.h"

namespace nelvora {

namespace {

using SteadyClock = std::chrono::steady_clock;
// Each pop waits at most this long, so frames_arrived is looked at again at least every 100 ms
// even when the bus stays quiet.
constexpr std::chrono::milliseconds WAIT_ROUND{100};

// What a winning candidate hands on; feed is null for custom and test sources.
struct Started {
    GstPtr<GstElement> pipeline;
    std::shared_ptr<CaptureSubscribers> subscribers;
    std::unique_ptr<ScreenFeed> feed;
};

// A null error or message becomes a fixed text.
std::string error_text(GError* error) { return error && error->message ? error->message : "unknown error"; }

// Pops bus messages until the first packet, an error, the end of stream or the deadline; the
// first packet posts a message of its own, so the wait ends with it.
Status wait_first_packet(GstBus* bus, const std::atomic<bool>& frames_arrived) {
    const auto deadline = SteadyClock::now() + FIRST_PACKET_WAIT;
    while (SteadyClock::now() < deadline && !frames_arrived.load()) {
        const auto round_end = SteadyClock::now() + WAIT_ROUND;
        for (;;) {
            // Recomputed each pass so no pop outlasts the round: with 30 ms left the pop waits
            // 30,000,000 ns, and at zero or less the round ends.
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(round_end - SteadyClock::now());
            if (left.count() <= 0) break;
            GstMiniPtr<GstMessage> message(
                gst_bus_timed_pop(bus, static_cast<GstClockTime>(left.count())));
            if (!message) break;
            if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
                GError* raw = nullptr;
                gst_message_parse_error(message.get(), &raw, nullptr);
                GErrorPtr error(raw);
                return Error(error_text(error.get()));
            }
            if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS) return Error("stream ended immediately");
            if (frames_arrived.load()) break;  // the first packet's own message ends the wait
        }
    }
    if (!frames_arrived.load()) return Error("no video frames arrived");
    return ok_status();
}

// Stops a candidate's feed and pipeline when it fails after PLAYING was asked for.
struct StopOnFailure {
    // Borrowed; setting it to null disarms the guard.
    GstElement* pipeline = nullptr;
    // Points at try_candidate's own local, so the feed is reset, and stops pushing, before the
    // pipeline goes to NULL.
    std::unique_ptr<ScreenFeed>* feed = nullptr;
    ~StopOnFailure() {
        if (!pipeline) return;
        if (feed) feed->reset();
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }
};

using SourcePtr = std::unique_ptr<platform::ScreenSource>;

// The screen feed's appsrc, with the screen opened for it; none for other sources.
Result<SourcePtr> open_screen(GstElement* pipeline, platform::Desktop* desktop) {
    // No desktop means no built-in feed: an empty pointer, not an error.
    if (!desktop) return SourcePtr();
    auto source = adopt(gst_bin_get_by_name(GST_BIN(pipeline), SCREEN_SOURCE_NAME));
    if (!source || !GST_IS_APP_SRC(source.get())) return Error("pipeline has no screen source");
    return desktop->open_screen();
}

Result<Started> try_candidate(const std::string& description, std::optional<std::uint32_t> screen_fps,
                              platform::Desktop* desktop) {
    GError* raw = nullptr;
    GstElement* parsed = gst_parse_launch(description.c_str(), &raw);
    GErrorPtr parse_error(raw);
    // Sinking a floating reference leaves adopt owning a normal one.
    if (parsed && g_object_is_floating(parsed)) gst_object_ref_sink(parsed);
    auto pipeline = adopt(parsed);
    // A recoverable parse error still returns an element; it is a failure all the same.
    if (parse_error) return Error(error_text(parse_error.get()));
    if (!pipeline) return Error("could not build the pipeline");
    if (!GST_IS_PIPELINE(pipeline.get())) return Error("not a pipeline");

    auto out = adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
    if (!out || !GST_IS_APP_SINK(out.get())) return Error("pipeline has no output");
    // The payloader hands a frame's fragments over as a list: one sample for them all.
    g_object_set(out.get(), "buffer-list", TRUE, nullptr);

    auto subscribers = std::make_shared<CaptureSubscribers>();
    auto frames_arrived = std::make_shared<std::atomic<bool>>(false);
    auto encoded = std::make_shared<EncodedFrames>();
    install_sample_callback(GST_APP_SINK(out.get()), SampleContext{subscribers, frames_arrived, encoded, {}});

    // screen_fps is set only for built-in candidates; otherwise a null desktop keeps custom and
    // test texts from needing a screen source.
    auto screen = open_screen(pipeline.get(), screen_fps ? desktop : nullptr);
    if (!screen) return screen.error();
    if (*screen) {
        // Sized to the screen before PLAYING is asked for.
        fit_encoder_to_picture(pipeline.get(), (*screen)->width(), (*screen)->height());
        encoded->refined = encoder_refined(pipeline.get());
    }

    std::unique_ptr<ScreenFeed> feed;
    // Armed from here: every return below tears the candidate down.
    StopOnFailure stop{pipeline.get(), &feed};
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        return Error("Element failed to change its state");
    }
    if (*screen) {
        auto source = adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), SCREEN_SOURCE_NAME));
        // Started only after PLAYING succeeded; the sample callback keeps its own share of the
        // frame counts moved in here.
        feed = std::make_unique<ScreenFeed>(source.get(), std::move(*screen), *screen_fps, std::move(encoded));
    }
    auto bus = adopt(gst_element_get_bus(pipeline.get()));
    if (!bus) return Error("no bus");
    if (Status waited = wait_first_packet(bus.get(), *frames_arrived); !waited) return waited.error();
    // Success: the pipeline now passes to the caller.
    stop.pipeline = nullptr;
    return Started{std::move(pipeline), std::move(subscribers), std::move(feed)};
}

}  // namespace

Result<ScreenCapture> start_capture(bool test_source, const CaptureSettings& settings, CaptureFailedCallback on_failed,
                                    CaptureClock clock, std::shared_ptr<platform::Desktop> desktop) {
    return start_capture_from(capture_candidates(settings), test_source, effective_fps(settings.max_fps),
                              std::move(on_failed), std::move(clock), std::move(desktop));
}

Result<ScreenCapture> start_capture_from(const std::vector<CaptureCandidate>& candidates, bool test_source,
                                         std::uint32_t fps, CaptureFailedCallback on_failed, CaptureClock clock,
                                         std::shared_ptr<platform::Desktop> desktop) {
    // Returned as it is only when the list is empty.
    Error last("no encoder available");
    for (const CaptureCandidate& candidate : candidates) {
        // The built-in candidates read the screen through the feed; a custom text brings its own source.
        const bool feed = !candidate.custom && !test_source;
        // Ends the whole search, not just this candidate.
        if (feed && !desktop) return Error("no desktop to share");
        Result<Started> started = try_candidate(capture_description(candidate, test_source, fps),
                                                feed ? std::optional(fps) : std::nullopt, desktop.get());
        if (!started) {
            std::fprintf(stderr, "capture: %s unavailable: %s\n", candidate.name.c_str(),
                         started.error().message().c_str());
            last = started.error();
            continue;
        }
        auto bus = adopt(gst_element_get_bus(started->pipeline.get()));
        // Only the winner receives on_failed; with no winner it is destroyed on return.
        install_capture_bus_handler(bus.get(), std::move(on_failed));
        return ScreenCapture(candidate.name, std::move(started->pipeline), std::move(started->subscribers),
                             std::move(clock), std::move(started->feed), std::move(desktop));
    }
    // The error of the last candidate tried.
    return last;
}

}  // namespace nelvora
