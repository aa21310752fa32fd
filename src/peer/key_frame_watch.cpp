/*
 * A pad probe hands every RTP packet, alone or from a buffer list, to one shared KeyWatch, which
 * detects losses from sequence gaps and from frames whose marker packet never came. While the
 * decoder lacks a key frame it sends upstream force-key-unit events, spacing them with a wait that
 * doubles while losses continue. A single-shot system-clock id wakes it when a frame tail is
 * overdue or the next request is due, so the streaming thread and the clock thread share its state
 * under `mutex_`. The probe owns the watch; the clock callback holds only a weak_ptr.
 */
#include "peer/key_frame_watch.h"

#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/gst_ptr.h"
#include "shared/signal_closure.h"

namespace nelvora {

namespace {

constexpr guint8 NAL_IDR = 5;
constexpr guint8 NAL_STAP_A = 24;
constexpr guint8 NAL_FU_A = 28;

GstClockTime nanoseconds(std::chrono::milliseconds ms) {
    return GstClockTime(std::chrono::duration_cast<std::chrono::nanoseconds>(ms).count());
}

// Whether an H.264 RTP payload starts a key frame: an IDR slice whole, inside an aggregate, or
// as the first fragment of one.
bool starts_key_frame(const guint8* payload, guint size) {
    if (size < 1) return false;
    const guint8 type = payload[0] & 0x1f;
    if (type == NAL_IDR) return true;
    // The second byte is the FU header: 0x80 is its start bit and its low five bits the fragmented
    // unit's type, so only an IDR's first fragment counts.
    if (type == NAL_FU_A) return size >= 2 && (payload[1] & 0x80) && (payload[1] & 0x1f) == NAL_IDR;
    if (type != NAL_STAP_A) return false;
    // After the one-byte header each unit is a 16-bit big-endian length and the unit; e.g. bytes
    // 24, 0x00, 0x02, 0x65 give length 2 and type 0x65 & 0x1f = 5, an IDR. A zero or overrunning
    // length ends the scan.
    for (guint at = 1; at + 2 < size;) {
        const guint length = (guint(payload[at]) << 8) | payload[at + 1];
        at += 2;
        if (length == 0 || at + length > size) return false;
        if ((payload[at] & 0x1f) == NAL_IDR) return true;
        at += length;
    }
    return false;
}

struct Packet {
    guint16 seq = 0;
    bool marker = false;
    bool key = false;
};

bool read_packet(GstBuffer* buffer, Packet& packet) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!buffer || !gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return false;
    packet.seq = gst_rtp_buffer_get_seq(&rtp);
    packet.marker = gst_rtp_buffer_get_marker(&rtp);
    packet.key = starts_key_frame(static_cast<const guint8*>(gst_rtp_buffer_get_payload(&rtp)),
                                  gst_rtp_buffer_get_payload_len(&rtp));
    gst_rtp_buffer_unmap(&rtp);
    return true;
}

// Written by the pad's streaming thread and the clock's thread, under `lock`.
class KeyWatch : public std::enable_shared_from_this<KeyWatch> {
public:
    explicit KeyWatch(GstPad* pad) : clock_(gst_system_clock_obtain()) { g_weak_ref_init(&pad_, pad); }
    ~KeyWatch() {
        disarm();
        g_weak_ref_clear(&pad_);
    }

    void on_packet(const Packet& packet) {
        std::unique_lock lock(mutex_);
        const GstClockTime now = gst_clock_get_time(clock_.get());
        if (heard_) {
            // The 16-bit difference wraps, so 65535 then 0 gives 1; a difference of 0x8000 or more
            // means the packet lies behind.
            const auto ahead = guint16(packet.seq - last_seq_);
            if (ahead == 0 || ahead >= 0x8000) return;  // a late duplicate or an old packet
            // Last 100 then 103 gives 3: two packets missing, counted as a loss.
            if (ahead != 1) on_loss(now);
        }
        if (packet.key) waiting_ = false;
        heard_ = true;
        last_seq_ = packet.seq;
        last_marker_ = packet.marker;
        last_packet_ = now;
        const bool ask = waiting_ && may_ask(now);
        if (ask) note_request(now);
        // Only one timer is pending at a time: while waiting it is set for the next allowed
        // request, otherwise for when a frame still lacking its marker packet is overdue.
        if (!armed_ && (waiting_ || !last_marker_)) arm(waiting_ ? last_request_ + wait_ : now + tail_wait_);
        lock.unlock();
        if (ask) request();
    }

    // The armed time has come: a frame's tail that never came counts as lost, and a viewer still
    // without a key frame asks again.
    void on_due() {
        std::unique_lock lock(mutex_);
        armed_ = false;
        const GstClockTime now = gst_clock_get_time(clock_.get());
        // A timer set for an earlier packet can fire before the newest packet's tail is overdue;
        // then nothing is lost and it is set again below.
        if (!waiting_ && !last_marker_ && now >= last_packet_ + tail_wait_) on_loss(now);
        bool ask = false;
        if (waiting_) {
            ask = may_ask(now);
            if (ask) note_request(now);
            arm(last_request_ + wait_);
        } else if (!last_marker_) {
            arm(last_packet_ + tail_wait_);
        }
        lock.unlock();
        if (ask) request();
    }

private:
    // The first request never waits.
    bool may_ask(GstClockTime now) const { return !asked_ || now >= last_request_ + wait_; }

    void note_request(GstClockTime now) {
        last_request_ = now;
        asked_ = true;
        // Starting from 400 ms, successive requests wait 400, 800, 1600, then 2000 ms, capped by
        // `longest_`.
        wait_ = backoff_;
        backoff_ = std::min(2 * backoff_, longest_);
    }

    void on_loss(GstClockTime now) {
        waiting_ = true;
        // The backoff falls back to `every_` only on the first loss or after LOSS_FREE_SPAN
        // without one, so closely spaced losses keep the grown wait.
        if (!lost_ || now >= last_loss_ + loss_free_) backoff_ = every_;
        lost_ = true;
        last_loss_ = now;
    }

    // Outside the lock: the event travels up through the jitter buffer to the RTP session.
    void request() {
        // The weak reference yields a strong ref or null once the pad is gone; the ref is dropped
        // after the event is sent.
        GstPad* pad = static_cast<GstPad*>(g_weak_ref_get(&pad_));
        if (!pad) return;
        gst_pad_send_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, FALSE, 0));
        gst_object_unref(pad);
    }

    static gboolean on_clock(GstClock*, GstClockTime, GstClockID, gpointer data) {
        if (auto watch = closure_data<std::weak_ptr<KeyWatch>>(data).lock()) watch->on_due();
        return TRUE;
    }

    void arm(GstClockTime at) {
        disarm();
        due_ = gst_clock_new_single_shot_id(clock_.get(), at);
        armed_ = true;
        // The callback holds only a weak_ptr, so a pending clock id does not keep the watch alive
        // and finds nothing once it is destroyed.
        gst_clock_id_wait_async(due_, on_clock, new std::weak_ptr<KeyWatch>(weak_from_this()),
                                delete_notify_data<std::weak_ptr<KeyWatch>>);
    }

    void disarm() {
        if (!due_) return;
        gst_clock_id_unschedule(due_);
        gst_clock_id_unref(due_);
        due_ = nullptr;
    }

    GstPtr<GstClock> clock_;
    GWeakRef pad_;
    std::mutex mutex_;
    const GstClockTime every_ = nanoseconds(KEY_REQUEST_EVERY);
    const GstClockTime tail_wait_ = nanoseconds(FRAME_TAIL_WAIT);
    const GstClockTime longest_ = nanoseconds(KEY_REQUEST_LONGEST);
    const GstClockTime loss_free_ = nanoseconds(LOSS_FREE_SPAN);
    GstClockTime wait_ = every_;     // before the next request
    GstClockTime backoff_ = every_;  // the wait after the next request
    // Starting true makes the first packets ask for a key frame at once.
    bool waiting_ = true;  // the decoder has no key frame to build on: none yet, or a loss since
    bool heard_ = false;
    bool asked_ = false;
    guint16 last_seq_ = 0;
    // Starting true means no frame tail is awaited before the first packet.
    bool last_marker_ = true;
    GstClockTime last_packet_ = 0;
    GstClockTime last_request_ = 0;
    bool lost_ = false;
    GstClockTime last_loss_ = 0;
    GstClockID due_ = nullptr;
    bool armed_ = false;
};

using KeyWatchRef = std::shared_ptr<KeyWatch>;

bool watch_buffer(GstBuffer* buffer, gpointer data) {
    Packet packet;
    if (read_packet(buffer, packet)) closure_data<KeyWatchRef>(data)->on_packet(packet);
    // Always true, so iterating a buffer list goes on past buffers that are not readable RTP.
    return true;
}

gboolean watch_list_entry(GstBuffer** buffer, guint, gpointer data) { return watch_buffer(*buffer, data); }

GstPadProbeReturn on_rtp(GstPad*, GstPadProbeInfo* info, gpointer data) {
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        watch_buffer(GST_PAD_PROBE_INFO_BUFFER(info), data);
    } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
        gst_buffer_list_foreach(list, watch_list_entry, data);
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace

void watch_key_frames(GstPad* pad) {
    if (!pad) return;
    auto watch = std::make_shared<KeyWatch>(pad);
    // The probe's destroy-notify frees this reference when the probe goes, ending the watch.
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), on_rtp,
                      new KeyWatchRef(std::move(watch)), delete_notify_data<KeyWatchRef>);
}

}  // namespace nelvora
