#pragma once
// The few calls the transfer makes on the "files" data channel, behind an interface so the
// sender and the host handlers run against a fake channel in tests.

#include <gst/webrtc/webrtc.h>

#include <cstdint>
#include <span>
#include <string>

#include "protocol/file_msg.h"

namespace nelvora {

class FileChannel {
public:
    virtual ~FileChannel() = default;
    // Each is true when the channel reported no error.
    virtual bool send_text(const std::string& text) = 0;
    virtual bool send_data(std::span<const std::uint8_t> bytes) = 0;
    // Bytes queued on the channel and not yet handed to the network.
    virtual std::uint64_t buffered_amount() = 0;
    virtual bool is_open() = 0;
};

// The GStreamer data channel; does not own its reference.
class GstFileChannel final : public FileChannel {
public:
    explicit GstFileChannel(GstWebRTCDataChannel* channel) : channel_(channel) {}
    // Each call is refused on a channel that is not open, which GStreamer would warn about.
    bool send_text(const std::string& text) override;
    bool send_data(std::span<const std::uint8_t> bytes) override;
    std::uint64_t buffered_amount() override;
    bool is_open() override;

private:
    GstWebRTCDataChannel* channel_;
};

// Sends `msg` as one compact JSON text message; true when the send reported no error.
bool send_file_msg(FileChannel& channel, const protocol::FileMsg& msg);

}  // namespace nelvora
