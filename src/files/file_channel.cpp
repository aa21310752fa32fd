#include "files/file_channel.h"

#include "core/gst_ptr.h"

namespace nelvora {

namespace {

// Sized for the longest common message, a File with a moderate path.
constexpr std::size_t file_msg_capacity = 128;

struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};

}  // namespace

bool GstFileChannel::send_text(const std::string& text) {
    if (!is_open()) return false;
    GError* raw = nullptr;
    gboolean sent = gst_webrtc_data_channel_send_string_full(channel_, text.c_str(), &raw);
    GErrorPtr error(raw);
    return sent && !error;
}

bool GstFileChannel::send_data(std::span<const std::uint8_t> bytes) {
    if (!is_open()) return false;
    std::unique_ptr<GBytes, GBytesUnref> copy(g_bytes_new(bytes.data(), bytes.size()));
    GError* raw = nullptr;
    gboolean sent = gst_webrtc_data_channel_send_data_full(channel_, copy.get(), &raw);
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

bool send_file_msg(FileChannel& channel, const protocol::FileMsg& msg) {
    std::string text;
    text.reserve(file_msg_capacity);
    protocol::write_file_msg(msg, text);
    return channel.send_text(text);
}

}  // namespace nelvora
