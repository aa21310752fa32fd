#include "peer/peer_teardown.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "core/invariant.h"
#include "crypto/thread_end.h"
#include "peer/data_channel.h"
#include "peer/gst_element.h"
#include "peer/relay_release.h"

namespace nelvora {

namespace {

using Clock = std::chrono::steady_clock;

// How long a close waits for the TURN servers to delete its allocations. libnice retransmits a
// request that is not answered and gives up on its own after about 2 s; the bound lies past
// that, for an agent that never answers. A server that has not answered keeps the allocation
// until its lifetime ends, as if nothing had been asked.
constexpr auto RELAY_RELEASE_BOUND = std::chrono::milliseconds(3000);

// One channel of a closing peer. Its close starts only once GStreamer's SCTP encoder has taken
// every message queued on it: webrtcbin counts a message sent as soon as it leaves the channel's
// source, and its close drops one the encoder is still handing over.
struct ClosingChannel {
    GObjectPtr<GstWebRTCDataChannel> channel;
    bool close_started = false;
};

// A closing peer as the worker keeps it, with what it saw of it last.
struct Waiting {
    Peer peer;
    std::vector<ClosingChannel> channels;
    bool far_side_closes;
    Clock::duration grace;
    Clock::time_point limit;
    std::uint64_t left = UINT64_MAX;  // bytes queued and channels not closed, as last seen
    Clock::time_point deadline;
};

void take_down(Peer& peer);

struct Teardowns {
    std::mutex lock;
    std::condition_variable wake;  // a peer came, or a channel changed
    std::condition_variable done;  // a teardown finished
    std::list<Waiting> incoming;
    bool changed = false;
    int not_down = 0;  // handed over and not yet down
    bool started = false;
};

Teardowns& teardowns() {
    static Teardowns* all = new Teardowns;  // never destroyed: the worker outlives exit handlers
    return *all;
}

GstPadProbeReturn close_when_idle(GstPad*, GstPadProbeInfo*, gpointer data) {
    gst_webrtc_data_channel_close(static_cast<GstWebRTCDataChannel*>(data));
    recheck_closing_peers();
    return GST_PAD_PROBE_REMOVE;
}

// The pad that feeds the SCTP encoder's input for the channel's stream, if it is linked.
GstPtr<GstPad> channel_feed(GstElement* pipeline, GstWebRTCDataChannel* channel) {
    gint id = -1;
    g_object_get(channel, "id", &id, nullptr);
    if (id < 0) return nullptr;
    const std::string name = "sink_" + std::to_string(id);
    for (const auto& element : elements_within(pipeline)) {
        if (factory_name(element.get()) != "sctpenc") continue;
        GstPtr<GstPad> input(gst_element_get_static_pad(element.get(), name.c_str()));
        if (input) return GstPtr<GstPad>(gst_pad_get_peer(input.get()));
    }
    return nullptr;
}

// Starts the channel's close once nothing of it is queued and no message is on its way into the
// encoder (the feeding pad idle); the probe runs at once when it is idle already.
void start_close_when_drained(GstElement* pipeline, ClosingChannel& closing) {
    GstWebRTCDataChannel* channel = closing.channel.get();
    if (closing.close_started || channel_state(channel) != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return;
    guint64 buffered = 0;
    g_object_get(channel, "buffered-amount", &buffered, nullptr);
    if (buffered > 0) return;
    closing.close_started = true;
    GstPtr<GstPad> feed = channel_feed(pipeline, channel);
    if (!feed) {
        gst_webrtc_data_channel_close(channel);
        return;
    }
    gst_pad_add_probe(feed.get(), GST_PAD_PROBE_TYPE_IDLE, close_when_idle, g_object_ref(channel), g_object_unref);
}

// What still has to leave: each channel not closed counts one, and its queued bytes.
std::uint64_t still_to_go(Waiting& peer) {
    std::uint64_t left = 0;
    for (ClosingChannel& closing : peer.channels) {
        GstWebRTCDataChannel* channel = closing.channel.get();
        if (channel_state(channel) == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED) continue;
        if (!peer.far_side_closes) start_close_when_drained(peer.peer.pipeline.get(), closing);
        guint64 buffered = 0;
        g_object_get(channel, "buffered-amount", &buffered, nullptr);
        left += 1 + buffered;
    }
    return left;
}

// The peers that may go down now, taken out of `waiting`; `next` is the earliest deadline of
// those left. Less left than last time is progress, which moves the deadline on.
std::list<Waiting> take_ready(std::list<Waiting>& waiting, Clock::time_point now, Clock::time_point& next) {
    std::list<Waiting> ready;
    next = Clock::time_point::max();
    for (auto it = waiting.begin(); it != waiting.end();) {
        auto current = it++;
        const std::uint64_t left = still_to_go(*current);
        if (left < current->left) current->deadline = std::min(current->limit, now + current->grace);
        current->left = left;
        if (left == 0 || current->deadline <= now) {
            ready.splice(ready.end(), waiting, current);
        } else {
            next = std::min(next, current->deadline);
        }
    }
    return ready;
}

// The waiting peers are the worker's alone; the lock guards only what others hand it.
[[noreturn]] void run_worker() {
    Teardowns& all = teardowns();
    std::list<Waiting> waiting;
    for (;;) {
        {
            std::lock_guard guard(all.lock);
            waiting.splice(waiting.end(), all.incoming);
            all.changed = false;
        }
        Clock::time_point next;
        std::list<Waiting> ready = take_ready(waiting, Clock::now(), next);
        if (!ready.empty()) {
            // The allocations of all of them at once: one bound, however many servers are silent.
            std::vector<GstElement*> webrtcbins;
            for (Waiting& peer : ready) {
                if (peer.peer.gate) peer.peer.gate->close();
                if (peer.peer.webrtcbin) webrtcbins.push_back(peer.peer.webrtcbin.get());
            }
            release_relays(webrtcbins, RELAY_RELEASE_BOUND);
            for (Waiting& peer : ready) take_down(peer.peer);
            const int count = static_cast<int>(ready.size());
            ready.clear();            // the channels last, once their pipeline is gone
            release_thread_crypto();  // DTLS ran here; nothing of OpenSSL's stays with an idle thread
            std::lock_guard guard(all.lock);
            all.not_down -= count;
            all.done.notify_all();
            continue;
        }
        std::unique_lock guard(all.lock);
        const auto woken = [&] { return all.changed || !all.incoming.empty(); };
        if (next == Clock::time_point::max()) {
            all.wake.wait(guard, woken);
        } else {
            all.wake.wait_until(guard, next, woken);
        }
    }
}

void start_worker(Teardowns& all) {
    if (all.started) return;
    try {
        std::thread worker(run_worker);
        pthread_setname_np(worker.native_handle(), "peer-teardown");
        worker.detach();
    } catch (const std::system_error&) {
        broken_invariant("peer teardown thread");
    }
    all.started = true;
}

GstPadProbeReturn drop_data(GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }

gboolean send_flush_start(GstElement*, GstPad* pad, gpointer) {
    gst_pad_send_event(pad, gst_event_new_flush_start());
    return TRUE;
}

// Before the pipeline goes down, SCTP traffic stops both ways.
// In: GStreamer's SCTP decoder aborts the process when bytes for a stream it has just reset
// arrive after its association left the connected state, as they do while the pipeline goes
// down and the far side still sends. From here on it receives nothing; a buffer it is handling
// now is finished first (its stream lock).
// Out: the SCTP encoder retries bytes its association does not take until that association
// gives up, minutes after a far side vanished, and the state change waits for it. A flush on
// each of its inputs ends the retrying.
void stop_sctp_traffic(GstElement* pipeline) {
    std::vector<GstPtr<GstPad>> inputs;
    std::vector<GstElement*> encoders;
    const auto elements = elements_within(pipeline);
    for (const auto& element : elements) {
        const std::string_view factory = factory_name(element.get());
        if (factory == "sctpdec") {
            if (GstPad* sink = gst_element_get_static_pad(element.get(), "sink")) inputs.emplace_back(sink);
        } else if (factory == "sctpenc") {
            encoders.push_back(element.get());
        }
    }
    for (const auto& pad : inputs) {
        gst_pad_add_probe(pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          drop_data, nullptr, nullptr);
        GST_PAD_STREAM_LOCK(pad.get());
        GST_PAD_STREAM_UNLOCK(pad.get());
    }
    for (GstElement* encoder : encoders) gst_element_foreach_sink_pad(encoder, send_flush_start, nullptr);
}

void take_down(Peer& peer) {
    if (peer.gate) peer.gate->close();
    if (peer.pipeline) {
        stop_sctp_traffic(peer.pipeline.get());
        GstPtr<GstBus> bus(gst_element_get_bus(peer.pipeline.get()));
        if (bus) gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
        gst_element_set_state(peer.pipeline.get(), GST_STATE_NULL);
    }
    peer.pipeline.reset();
    peer.webrtcbin.reset();
    peer.control.reset();
    peer.files.reset();
    peer.gate.reset();
}

}  // namespace

void hand_to_teardown(ClosingPeer closing) {
    Waiting peer{std::move(closing.peer), {}, closing.far_side_closes, closing.grace, closing.limit};
    for (auto& channel : closing.channels) peer.channels.push_back(ClosingChannel{std::move(channel)});
    peer.deadline = std::min(peer.limit, Clock::now() + peer.grace);
    Teardowns& all = teardowns();
    {
        std::lock_guard guard(all.lock);
        start_worker(all);
        all.incoming.push_back(std::move(peer));
        all.not_down += 1;
    }
    all.wake.notify_one();
}

void recheck_closing_peers() {
    Teardowns& all = teardowns();
    {
        std::lock_guard guard(all.lock);
        all.changed = true;
    }
    all.wake.notify_one();
}

bool wait_for_peer_teardowns(std::chrono::milliseconds timeout) {
    Teardowns& all = teardowns();
    std::unique_lock guard(all.lock);
    return all.done.wait_for(guard, timeout, [&] { return all.not_down == 0; });
}

void tear_down_now(Peer& peer) {
    if (peer.gate) peer.gate->close();
    if (peer.webrtcbin) release_relays({peer.webrtcbin.get()}, RELAY_RELEASE_BOUND);
    take_down(peer);
}

}  // namespace nelvora
