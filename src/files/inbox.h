#pragma once
// The host's "files" channel handlers, connected by the peer code when the channel arrives.

#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "files/file_channel.h"
#include "protocol/file_msg.h"

namespace nelvora {

struct InboxState;

// Nothing open, no names, nothing saved, not failed.
std::shared_ptr<InboxState> make_inbox_state();

// on-message-string. Until the controller is authenticated the channel is ignored entirely.
void on_files_text(GstWebRTCDataChannel* channel, const std::string& text, InboxState& inbox,
                   const std::atomic<bool>& authenticated);

// on-message-data.
void on_files_data(GstWebRTCDataChannel* channel, GBytes* data, InboxState& inbox,
                   const std::atomic<bool>& authenticated);

// Connects both handlers to the host's "files" channel, with one inbox for the channel; they stay
// inert until authenticated is set.
void attach_inbox(GstWebRTCDataChannel* files, std::shared_ptr<std::atomic<bool>> authenticated);

// Sends the reply, if any, on the same channel; a failed send is ignored.
void reply_file_msg(FileChannel& channel, const std::optional<protocol::FileMsg>& reply);

}  // namespace nelvora
