#include "peer/peer_teardown.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "core/invariant.h"
#include "crypto/thread_end.h"
#include "peer/control_channel.h"
#include "peer/gst_element.h"

namespace nelvora {

namespace {

using Clock = std::chrono::steady_clock;

struct Teardowns {
    std::mutex lock;
    std::condition_variable wake;  // a peer came, or a channel closed
    std::condition_variable done;  // a teardown finished
    std::list<ClosingPeer> waiting;
    int in_progress = 0;
    bool started = false;
};

Teardowns& teardowns() {
    static Teardowns* all = new Teardowns;  // never destroyed: the worker outlives exit handlers
    return *all;
}

bool channels_closed(const ClosingPeer& closing) {
    return std::all_of(closing.channels.begin(), closing.channels.end(), [](const auto& channel) {
        return channel_state(channel.get()) == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    });
}

// The peers that may go down now, taken out of the waiting list; `next` is the earliest deadline
// of those left.
std::list<ClosingPeer> take_ready(std::list<ClosingPeer>& waiting, Clock::time_point now,
                                  Clock::time_point& next) {
    std::list<ClosingPeer> ready;
    next = Clock::time_point::max();
    for (auto it = waiting.begin(); it != waiting.end();) {
        auto current = it++;
        if (current->deadline <= now || channels_closed(*current)) {
            ready.splice(ready.end(), waiting, current);
        } else {
            next = std::min(next, current->deadline);
        }
    }
    return ready;
}

[[noreturn]] void run_worker() {
    Teardowns& all = teardowns();
    std::unique_lock guard(all.lock);
    for (;;) {
        Clock::time_point next;
        std::list<ClosingPeer> ready = take_ready(all.waiting, Clock::now(), next);
        if (ready.empty()) {
            if (next == Clock::time_point::max()) {
                all.wake.wait(guard);
            } else {
                all.wake.wait_until(guard, next);
            }
            continue;
        }
        const int count = static_cast<int>(ready.size());
        all.in_progress += count;
        guard.unlock();
        for (ClosingPeer& closing : ready) tear_down_now(closing.peer);
        ready.clear();  // the channels last, once their pipeline is gone
        release_thread_crypto();  // DTLS ran here; nothing of OpenSSL's stays with an idle thread
        guard.lock();
        all.in_progress -= count;
        all.done.notify_all();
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

}  // namespace

void hand_to_teardown(ClosingPeer closing) {
    Teardowns& all = teardowns();
    {
        std::lock_guard guard(all.lock);
        start_worker(all);
        all.waiting.push_back(std::move(closing));
    }
    all.wake.notify_one();
}

void recheck_closing_peers() {
    Teardowns& all = teardowns();
    { std::lock_guard guard(all.lock); }  // a worker between its check and its wait sees this wake
    all.wake.notify_one();
}

bool wait_for_peer_teardowns(std::chrono::milliseconds timeout) {
    Teardowns& all = teardowns();
    std::unique_lock guard(all.lock);
    return all.done.wait_for(guard, timeout, [&] { return all.waiting.empty() && all.in_progress == 0; });
}

void tear_down_now(Peer& peer) {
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
    peer.authenticated.reset();
    peer.viewer.reset();
    peer.appsrc.reset();
    peer.gate.reset();
}

}  // namespace nelvora
