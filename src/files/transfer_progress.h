#pragma once
// What the sender and the host's answer write to the viewer's transfer slot, and when.

#include <cstdint>
#include <string>

#include "shared/peer_event.h"
#include "shared/viewer_shared.h"

namespace nelvora {

// The sender's writes of one transfer.
struct SenderStatus {
    ViewerShared& viewer;
    const WakeCallback& wake;
    std::uint64_t bytes_total = 0;
};

// What the sender can say of its transfer: still going, or over without the host's answer
// (done and failed). Only the host's answer completes a transfer that went well.
enum class SenderProgress { Sending, Interrupted };

// Replaces the status with {note, bytes_sent, the walk's total, and done and failed as the
// progress says} and wakes the window; does nothing once the host's answer has completed the
// status (false then).
bool set_transfer_status(SenderStatus& status, std::uint64_t bytes_sent, SenderProgress progress, std::string note);

// The controller's "files" on-message-string handler: the host's answer completes the status.
void on_files_reply(const std::string& text, const ViewerSharedRef& viewer, const WakeCallback& wake);

}  // namespace nelvora
