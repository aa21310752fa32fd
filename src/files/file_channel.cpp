#include "files/file_channel.h"

#include "core/gst_ptr.h"
#include "shared/signal_closure.h"

namespace nelvora {

namespace {

// Sized for the longest common message, a File with a moderate path.
constexpr std::size_t file_msg_capacity = 128;

using Wake = std::function<void()>;

void wake_on_signal(GstWebRTCDataChannel*, gpointer wake) { (*static_cast<Wake*>(wake))(); }
void wake_on_notify(GObject*, GParamSpec*, gpointer wake) { (*static_cast<Wake*>(wake))(); }

}  // namespace

GstFileChannel::~GstFileChannel() {
    // A handler running on another thread right now keeps its own copy of the wake until it
    // returns: each connection owns one, freed with the connection.
    for (gulong handler : handlers_) g_signal_handler_disconnect(channel_, handler);
}

bool GstFileChannel::send_text(const std::string& text) {
    if (!is_open()) return false;
    GError* raw = nullptr;
    gboolean sent = gst_webrtc_data_channel_send_string_full(channel_, text.c_str(), &raw);
    GErrorPtr error(raw);
    return sent && !error;
}

bool FileChannel::send_data(std::span<const std::uint8_t> bytes) {
    GBytesPtr copy(g_bytes_new(bytes.data(), bytes.size()));
    return send_bytes(copy.get());
}

bool GstFileChannel::send_bytes(GBytes* bytes) {
    if (!is_open()) return false;
    GError* raw = nullptr;
    gboolean sent = gst_webrtc_data_channel_send_data_full(channel_, bytes, &raw);
    GErrorPtr error(raw);
    return sent && !error;
}

std::uint64_t GstFileChannel::buffered_amount() {
    guint64 amount = 0;
    if (channel_ == nullptr) return 0;
    g_object_get(channel_, "buffered-amount", &amount, nullptr);
    return amount;
}

bool GstFileChannel::is_open() {
    if (channel_ == nullptr) return false;
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel_, "ready-state", &state, nullptr);
    return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
}

void GstFileChannel::watch_room(std::uint64_t bound, std::function<void()> wake) {
    if (channel_ == nullptr) return;
    // The signal comes as the amount falls below the threshold; the sender looks at the amount
    // again on every wake, so a wake one message early or late costs nothing.
    g_object_set(channel_, "buffered-amount-low-threshold", guint64(bound), nullptr);
    auto connect = [&](const char* signal, GCallback handler) {
        handlers_.push_back(connect_owned(channel_, signal, handler, std::make_unique<Wake>(wake)));
    };
    connect("on-buffered-amount-low", G_CALLBACK(wake_on_signal));
    connect("on-close", G_CALLBACK(wake_on_signal));
    connect("notify::ready-state", G_CALLBACK(wake_on_notify));
}

bool send_file_msg(FileChannel& channel, const protocol::FileMsg& msg) {
    std::string text;
    text.reserve(file_msg_capacity);
    protocol::write_file_msg(msg, text);
    return channel.send_text(text);
}

}  // namespace nelvora
