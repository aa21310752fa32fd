/*
 * Writes the sender's progress and the host's reply into the viewer's transfer slot through its
 * update and answer members. The window is woken after each write that takes effect.
 */
#include "files/transfer_progress.h"

#include <type_traits>

#include "protocol/file_msg.h"

namespace nelvora {

bool set_transfer_status(SenderStatus& status, std::uint64_t bytes_sent, SenderProgress progress, std::string note) {
    const bool interrupted = progress == SenderProgress::Interrupted;
    if (!status.viewer.transfer.update(
            TransferStatus{std::move(note), bytes_sent, status.bytes_total, interrupted, interrupted})) {
        return false;
    }
    if (status.wake) status.wake();
    return true;
}

void on_files_reply(const std::string& text, const ViewerSharedRef& viewer, const WakeCallback& wake) {
    if (!viewer) return;
    auto msg = protocol::read_file_msg(text);
    if (!msg) return;
    std::string note;
    bool failed = false;
    if (const auto* saved = std::get_if<protocol::FileMsg::Saved>(&*msg)) {
        // Saved and Error messages set the note; any other kind of message is ignored.
        note = std::to_string(saved->files) + " file(s) saved to " + saved->dir + " on the remote device.";
    } else if (const auto* error = std::get_if<protocol::FileMsg::Error>(&*msg)) {
        note = "The remote device could not save the files: " + error->msg;
        failed = true;
    } else {
        return;
    }
    viewer->transfer.answer(std::move(note), failed);
    if (wake) wake();
}

}  // namespace nelvora
