#include "peer/consent_watch.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "core/gst_ptr.h"
#include "shared/signal_closure.h"

namespace nelvora {

namespace {

constexpr auto CHECK_EVERY = std::chrono::seconds(1);

// Written by the receiving threads, read by the clock's thread.
struct Consent {
    std::atomic<gint64> last_heard_us{0};
    std::atomic<bool> media{false};  // an RTP or RTCP packet has come
    std::atomic<bool> failed{false};
    PeerCallback callback;
};

using ConsentRef = std::shared_ptr<Consent>;

// RTP and RTCP travel outside DTLS; their first byte is 128 to 191 (version 2), which no DTLS
// record, STUN or TURN message starts with.
bool is_rtp_or_rtcp(GstBuffer* buffer) {
    guint8 first = 0;
    return buffer && gst_buffer_extract(buffer, 0, &first, 1) == 1 && first >= 128 && first <= 191;
}

GstBuffer* first_buffer(GstPadProbeInfo* info) {
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) return GST_PAD_PROBE_INFO_BUFFER(info);
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    return list && gst_buffer_list_length(list) > 0 ? gst_buffer_list_get(list, 0) : nullptr;
}

// Counting starts with the first video packet or report either way, from then if nothing was
// heard yet: a host whose controller vanished before its first report has still sent video.
void arm(Consent& consent, GstPadProbeInfo* info) {
    if (consent.media.load(std::memory_order_relaxed) || !is_rtp_or_rtcp(first_buffer(info))) return;
    gint64 never = 0;
    consent.last_heard_us.compare_exchange_strong(never, g_get_monotonic_time(), std::memory_order_relaxed);
    consent.media.store(true, std::memory_order_release);
}

GstPadProbeReturn on_received(GstPad*, GstPadProbeInfo* info, gpointer data) {
    Consent& consent = *closure_data<ConsentRef>(data);
    consent.last_heard_us.store(g_get_monotonic_time(), std::memory_order_relaxed);
    arm(consent, info);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn on_sent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    arm(*closure_data<ConsentRef>(data), info);
    return GST_PAD_PROBE_OK;
}

// webrtcbin adds its ICE sources and sinks when a description is applied, deep inside its own bins.
void on_deep_element_added(GstBin*, GstBin*, GstElement* element, gpointer data) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory) return;
    const bool source = std::strcmp(GST_OBJECT_NAME(factory), "nicesrc") == 0;
    if (!source && std::strcmp(GST_OBJECT_NAME(factory), "nicesink") != 0) return;
    GstPtr<GstPad> pad(gst_element_get_static_pad(element, source ? "src" : "sink"));
    if (!pad) return;
    gst_pad_add_probe(pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      source ? on_received : on_sent, new ConsentRef(closure_data<ConsentRef>(data)),
                      delete_notify_data<ConsentRef>);
}

gboolean on_check(GstClock*, GstClockTime, GstClockID, gpointer data) {
    Consent& consent = *closure_data<ConsentRef>(data);
    if (!consent.media.load(std::memory_order_acquire)) return TRUE;  // then the arming time is seen
    const gint64 last = consent.last_heard_us.load(std::memory_order_relaxed);
    const gint64 limit_us = std::chrono::duration_cast<std::chrono::microseconds>(consent_limit).count();
    if (g_get_monotonic_time() - last > limit_us && !consent.failed.exchange(true)) {
        consent.callback(peer_event::Failed{"connection lost"});
    }
    return TRUE;
}

// The periodic check, stopped when the pipeline that owns it goes; the clock is released after
// its check.
struct CheckTimer {
    GstPtr<GstClock> clock;
    GstClockID id = nullptr;
    ~CheckTimer() {
        gst_clock_id_unschedule(id);
        gst_clock_id_unref(id);
    }
};

}  // namespace

void watch_consent(GstElement* pipeline, const PeerCallback& callback) {
    auto consent = std::make_shared<Consent>();
    consent->callback = callback;
    connect_owned(pipeline, "deep-element-added", G_CALLBACK(on_deep_element_added),
                  std::make_unique<ConsentRef>(consent));

    auto timer = std::make_unique<CheckTimer>();
    timer->clock.reset(gst_system_clock_obtain());
    const GstClockTime every = std::chrono::duration_cast<std::chrono::nanoseconds>(CHECK_EVERY).count();
    timer->id = gst_clock_new_periodic_id(timer->clock.get(), gst_clock_get_time(timer->clock.get()) + every, every);
    gst_clock_id_wait_async(timer->id, on_check, new ConsentRef(consent), delete_notify_data<ConsentRef>);
    g_object_set_data_full(G_OBJECT(pipeline), "nelvora-consent-check", timer.release(),
                           delete_notify_data<CheckTimer>);
}

}  // namespace nelvora
