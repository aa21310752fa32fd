// The bare baseline of a file transfer: two webrtcbin peers in one process, a "files" data
// channel made the way the host makes it, the sender's 16 KiB messages and buffered-amount
// bound, and a receiver that writes what arrives to a file as the host's inbox does.
// Prints "pair bytes=<n> seconds=<s> mib_per_s=<r>".
// Usage: nelvora-bench-pair --mib <n> --out <file>

#include <fcntl.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "files/file_sender.h"
#include "main/command_line.h"

namespace {

using namespace nelvora;
using Clock = std::chrono::steady_clock;

// State shared by the main thread and webrtcbin's signal threads; lock guards sending, wakes,
// received and last_byte, while expected and out_fd are set before the pipeline starts and only
// read after.
struct Pair {
    GstElement* pipeline = nullptr;
    GstElement* offerer = nullptr;   // makes the channel, like the host, and receives
    GstElement* answerer = nullptr;  // gets the channel, like the controller, and sends
    std::mutex lock;
    std::condition_variable changed;
    GstWebRTCDataChannel* sending = nullptr;
    // Bumped by every wake signal; send_all reads it before checking the buffer and then waits for
    // it to change, so a signal that comes between the check and the wait is not lost.
    std::uint64_t wakes = 0;
    std::uint64_t received = 0;
    std::uint64_t expected = 0;
    int out_fd = -1;
    // Set when a message brings received to expected or past it; main measures from start to this
    // point.
    Clock::time_point last_byte{};

    // The count changes under the lock, but waiters are woken after it is released.
    void notify() {
        {
            std::lock_guard guard(lock);
            ++wakes;
        }
        changed.notify_all();
    }
};

// Any element other than the offerer maps to the offerer.
GstElement* other_of(Pair& pair, GstElement* webrtc) { return webrtc == pair.offerer ? pair.answerer : pair.offerer; }

// Both peers are in this process, so each candidate goes straight to the other element with no
// signalling server between them.
void on_ice_candidate(GstElement* webrtc, guint mline, gchar* candidate, gpointer data) {
    auto& pair = *static_cast<Pair*>(data);
    g_signal_emit_by_name(other_of(pair, webrtc), "add-ice-candidate", mline, candidate);
}

// The whole message is written first, looping over short writes, and any failed write aborts the
// run. Only then is it counted under the lock, so the file holds every counted byte.
void on_message_data(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    auto& pair = *static_cast<Pair*>(data);
    gsize size = 0;
    const auto* p = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    for (gsize done = 0; done < size;) {
        ssize_t n = write(pair.out_fd, p + done, size - done);
        if (n <= 0) std::abort();
        done += std::size_t(n);
    }
    std::lock_guard guard(pair.lock);
    pair.received += size;
    if (pair.received >= pair.expected) {
        pair.last_byte = Clock::now();
        pair.changed.notify_all();
    }
}

// Both the buffer-low and ready-state signals only wake the sender's wait.
void on_wake(GstWebRTCDataChannel*, gpointer data) { static_cast<Pair*>(data)->notify(); }
void on_state(GObject*, GParamSpec*, gpointer data) { static_cast<Pair*>(data)->notify(); }

// Runs on the answerer. The low threshold equals the bound that send_all waits on, so the signal
// fires just as sending may go on. The extra reference keeps the channel alive for the rest of the
// run, and notify wakes main's wait for the open channel.
void on_data_channel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
    auto& pair = *static_cast<Pair*>(data);
    g_object_set(channel, "buffered-amount-low-threshold", guint64(max_buffered_bytes), nullptr);
    g_signal_connect(channel, "on-buffered-amount-low", G_CALLBACK(on_wake), &pair);
    g_signal_connect(channel, "notify::ready-state", G_CALLBACK(on_state), &pair);
    {
        std::lock_guard guard(pair.lock);
        pair.sending = GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel));
    }
    pair.notify();
}

// Blocks until the reply comes; the caller owns the description, and it is null if the field is
// missing.
GstWebRTCSessionDescription* take_description(GstPromise* promise, const char* field) {
    gst_promise_wait(promise);
    const GstStructure* reply = gst_promise_get_reply(promise);
    GstWebRTCSessionDescription* description = nullptr;
    gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    gst_promise_unref(promise);
    return description;
}

// Waiting on the promise makes each description step finish before negotiate starts the next.
void set_description(GstElement* webrtc, const char* which, GstWebRTCSessionDescription* description) {
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, which, description, promise);
    gst_promise_wait(promise);
    gst_promise_unref(promise);
}

// The order is fixed: the offer is set locally and then remotely, and only after that is the
// answer made and set on both sides. Both descriptions are freed once each peer has them.
void negotiate(Pair& pair) {
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(pair.offerer, "create-offer", nullptr, promise);
    GstWebRTCSessionDescription* offer = take_description(promise, "offer");
    set_description(pair.offerer, "set-local-description", offer);
    set_description(pair.answerer, "set-remote-description", offer);
    promise = gst_promise_new();
    g_signal_emit_by_name(pair.answerer, "create-answer", nullptr, promise);
    GstWebRTCSessionDescription* answer = take_description(promise, "answer");
    set_description(pair.answerer, "set-local-description", answer);
    set_description(pair.offerer, "set-remote-description", answer);
    gst_webrtc_session_description_free(offer);
    gst_webrtc_session_description_free(answer);
}

GstWebRTCDataChannelState state_of(GstWebRTCDataChannel* channel) {
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    return state;
}

// Bytes queued on the channel and not yet sent.
std::uint64_t buffered_of(GstWebRTCDataChannel* channel) {
    guint64 amount = 0;
    g_object_get(channel, "buffered-amount", &amount, nullptr);
    return amount;
}

// Sends `total` bytes in whole chunks, waiting on the channel's own signal above the bound.
bool send_all(Pair& pair, std::uint64_t total) {
    GstWebRTCDataChannel* channel = pair.sending;
    // A fixed byte pattern (i*7, truncated to 8 bits), reused for every chunk so no file read adds
    // to the time.
    std::uint8_t pattern[max_chunk_bytes];
    for (std::size_t i = 0; i < max_chunk_bytes; ++i) pattern[i] = std::uint8_t(i * 7);
    for (std::uint64_t sent = 0; sent < total;) {
        for (;;) {
            std::uint64_t seen;
            {
                std::lock_guard guard(pair.lock);
                seen = pair.wakes;
            }
            // Sending goes on while the buffered amount is at the bound or below it. Above it, a
            // channel that is no longer open ends the send.
            if (buffered_of(channel) <= max_buffered_bytes) break;
            if (state_of(channel) != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return false;
            std::unique_lock guard(pair.lock);
            pair.changed.wait(guard, [&] { return pair.wakes != seen; });
        }
        // Whole chunks until the last: with chunk size C and a total of 2.5C, the sends are C, C
        // and C/2.
        const std::size_t n = std::size_t(std::min<std::uint64_t>(total - sent, max_chunk_bytes));
        GBytes* bytes = g_bytes_new(pattern, n);
        GError* error = nullptr;
        const gboolean ok = gst_webrtc_data_channel_send_data_full(channel, bytes, &error);
        g_bytes_unref(bytes);
        // The send fails if it returns false or sets an error.
        if (!ok || error) return false;
        sent += n;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(nullptr, nullptr);
    const Args args(argv + 1, argv + argc);
    const auto mib = parse_u64(flag_value(args, "--mib").value_or("256")).value_or(256);
    const auto out = flag_value(args, "--out");
    if (!out) {
        std::fprintf(stderr, "usage: nelvora-bench-pair --mib <n> --out <file>\n");
        return 2;
    }
    Pair pair;
    // With the default of 256, this is 268435456 bytes.
    pair.expected = mib * 1024 * 1024;
    pair.out_fd = open(out->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (pair.out_fd < 0) {
        std::perror("open");
        return 1;
    }
    pair.pipeline = gst_pipeline_new(nullptr);
    pair.offerer = gst_element_factory_make("webrtcbin", "offerer");
    pair.answerer = gst_element_factory_make("webrtcbin", "answerer");
    gst_bin_add_many(GST_BIN(pair.pipeline), pair.offerer, pair.answerer, nullptr);
    for (GstElement* webrtc : {pair.offerer, pair.answerer}) {
        g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(on_ice_candidate), &pair);
    }
    // Only the answerer reports the channel, and its end is the one that sends.
    g_signal_connect(pair.answerer, "on-data-channel", G_CALLBACK(on_data_channel), &pair);
    gst_element_set_state(pair.pipeline, GST_STATE_PLAYING);

    GstWebRTCDataChannel* receiving = nullptr;
    // The channel is made before the offer, so the offer includes it; the offerer's end receives.
    g_signal_emit_by_name(pair.offerer, "create-data-channel", "files", nullptr, &receiving);
    g_signal_connect(receiving, "on-message-data", G_CALLBACK(on_message_data), &pair);
    negotiate(pair);

    {
        std::unique_lock guard(pair.lock);
        // The predicate runs under the lock after each notify, for up to 30 s, until the
        // answerer's end exists and is open.
        const bool opened = pair.changed.wait_for(guard, std::chrono::seconds(30), [&] {
            return pair.sending && state_of(pair.sending) == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
        });
        if (!opened) {
            std::fprintf(stderr, "the channel did not open\n");
            return 1;
        }
    }
    // Taken after the channel opens, so the time leaves out negotiation.
    const auto start = Clock::now();
    if (!send_all(pair, pair.expected)) {
        std::fprintf(stderr, "the send failed\n");
        return 1;
    }
    std::unique_lock guard(pair.lock);
    if (!pair.changed.wait_for(guard, std::chrono::seconds(120), [&] { return pair.received >= pair.expected; })) {
        std::fprintf(stderr, "only %llu bytes arrived\n", (unsigned long long)pair.received);
        return 1;
    }
    // Rate is bytes / 1048576 / seconds: 268435456 bytes in 2 s gives 128.00.
    const double seconds = std::chrono::duration<double>(pair.last_byte - start).count();
    std::printf("pair bytes=%llu seconds=%.3f mib_per_s=%.2f\n", (unsigned long long)pair.received, seconds,
                double(pair.received) / 1048576.0 / seconds);
    // The flush is needed because std::_Exit does not flush stdio buffers.
    std::fflush(stdout);
    // webrtcbin's threads still run; the figures are out, so leave without tearing them down.
    std::_Exit(0);
}
