/*
 * Routes the host's "files" channel messages into one InboxState. Text goes to handle_file_msg and
 * binary data to write_chunk, each under the inbox lock, and any reply is sent back on the same
 * channel. attach_inbox gives each signal connection its own FilesReceiver copy, so both handlers
 * share one inbox and one authenticated flag through shared_ptr.
 */
#include "files/inbox.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <utility>

#include "files/inbox_messages.h"
#include "files/inbox_state.h"
#include "shared/signal_closure.h"

namespace nelvora {

std::shared_ptr<InboxState> make_inbox_state() { return std::make_shared<InboxState>(); }

void reply_file_msg(FileChannel& channel, const std::optional<protocol::FileMsg>& reply) {
    if (reply) (void)send_file_msg(channel, *reply);
}

void on_files_text(GstWebRTCDataChannel* channel, const std::string& text, InboxState& inbox,
                   const std::atomic<bool>& authenticated) {
    // Checked before parsing, so text arriving before authentication is dropped, not queued.
    if (!authenticated.load()) return;
    std::optional<protocol::FileMsg> reply;
    {
        std::lock_guard guard(inbox.lock);
        reply = handle_file_msg(inbox, text);
    }
    // A non-owning wrapper made per message. It connects no handlers, so its destructor
    // disconnects nothing.
    GstFileChannel files(channel);
    reply_file_msg(files, reply);
}

void on_files_data(GstWebRTCDataChannel* channel, GBytes* data, InboxState& inbox,
                   const std::atomic<bool>& authenticated) {
    // Data arriving before authentication is dropped, like text; a null buffer is ignored.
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

namespace {

// Both handlers share one inbox and the flag that keeps them inert until the engine lets the
// controller in.
struct FilesReceiver {
    std::shared_ptr<InboxState> inbox;
    std::shared_ptr<std::atomic<bool>> authenticated;
};

void on_files_text_message(GstWebRTCDataChannel* channel, gchar* text, gpointer data) {
    if (!text) return;
    auto& receiver = closure_data<FilesReceiver>(data);
    on_files_text(channel, text, *receiver.inbox, *receiver.authenticated);
}

void on_files_data_message(GstWebRTCDataChannel* channel, GBytes* bytes, gpointer data) {
    if (!bytes) return;
    auto& receiver = closure_data<FilesReceiver>(data);
    on_files_data(channel, bytes, *receiver.inbox, *receiver.authenticated);
}

}  // namespace

void attach_inbox(GstWebRTCDataChannel* files, std::shared_ptr<std::atomic<bool>> authenticated) {
    // Each connection owns its own copy; the shared_ptr members keep the inbox and flag alive
    // until both connections are freed.
    FilesReceiver receiver{make_inbox_state(), std::move(authenticated)};
    connect_owned(files, "on-message-string", G_CALLBACK(on_files_text_message),
                  std::make_unique<FilesReceiver>(receiver));
    connect_owned(files, "on-message-data", G_CALLBACK(on_files_data_message),
                  std::make_unique<FilesReceiver>(receiver));
}

}  // namespace nelvora
