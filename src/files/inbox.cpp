#include "files/inbox.h"

#include <cstdint>
#include <mutex>
#include <span>

#include "files/inbox_messages.h"
#include "files/inbox_state.h"

namespace nelvora {

std::shared_ptr<InboxState> make_inbox_state() { return std::make_shared<InboxState>(); }

void reply_file_msg(FileChannel& channel, const std::optional<protocol::FileMsg>& reply) {
    if (reply) (void)send_file_msg(channel, *reply);
}

void on_files_text(GstWebRTCDataChannel* channel, const std::string& text, InboxState& inbox,
                   const std::atomic<bool>& authenticated) {
    if (!authenticated.load()) return;
    std::optional<protocol::FileMsg> reply;
    {
        std::lock_guard guard(inbox.lock);
        reply = handle_file_msg(inbox, text);
    }
    GstFileChannel files(channel);
    reply_file_msg(files, reply);
}

void on_files_data(GstWebRTCDataChannel* channel, GBytes* data, InboxState& inbox,
                   const std::atomic<bool>& authenticated) {
    if (data == nullptr || !authenticated.load()) return;
    gsize size = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(data, &size));
    std::optional<protocol::FileMsg> reply;
    {
        std::lock_guard guard(inbox.lock);
        reply = write_chunk(inbox, std::span<const std::uint8_t>(bytes, size));
    }
    GstFileChannel files(channel);
    reply_file_msg(files, reply);
}

}  // namespace nelvora
