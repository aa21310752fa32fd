#pragma once
// The few calls the transfer makes on the "files" data channel, behind an interface so the
// sender and the host handlers run against a fake channel in tests.

#include <gst/webrtc/webrtc.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/gst_ptr.h"
#include "protocol/file_msg.h"

namespace nelvora {

class FileChannel {
public:
    virtual ~FileChannel() = default;
    // Each is true when the channel reported no error.
    virtual bool send_text(const std::string& text) = 0;
    // One binary message; the channel takes its own reference to the bytes, not a copy.
    virtual bool send_bytes(GBytes* bytes) = 0;
    // Bytes queued on the channel and not yet handed to the network.
    virtual std::uint64_t buffered_amount() = 0;
    virtual bool is_open() = 0;
    // From now on, for as long as this object lives, `wake` is called (on any thread) when
    // the buffered amount falls to `bound` or below and when the channel's state changes.
    virtual void watch_room(std::uint64_t bound, std::function<void()> wake) = 0;

    // A binary message holding a copy of `bytes`.
    bool send_data(std::span<const std::uint8_t> bytes);
};

// The GStreamer data channel; does not own its reference.
class GstFileChannel final : public FileChannel {
public:
    explicit GstFileChannel(GstWebRTCDataChannel* channel) : channel_(channel) {}
    GstFileChannel(const GstFileChannel&) = delete;
    GstFileChannel& operator=(const GstFileChannel&) = delete;
    ~GstFileChannel() override;
    // Each call is refused on a channel that is not open, which GStreamer would warn about.
    bool send_text(const std::string& text) override;
    bool send_bytes(GBytes* bytes) override;
    std::uint64_t buffered_amount() override;
    bool is_open() override;
    // Sets the channel's "buffered-amount-low-threshold" to `bound`.
    void watch_room(std::uint64_t bound, std::function<void()> wake) override;

private:
    GstWebRTCDataChannel* channel_;
    std::vector<gulong> handlers_;
};

// Sends `msg` as one compact JSON text message; true when the send reported no error.
bool send_file_msg(FileChannel& channel, const protocol::FileMsg& msg);

}  // namespace nelvora
