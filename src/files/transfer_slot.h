#pragma once
// The transfer slot of ViewerShared: who may start a transfer, and who writes its status when.

#include <cstdint>
#include <string>

#include "core/result.h"
#include "shared/peer_event.h"
#include "shared/viewer_shared.h"

namespace nelvora {

// Marks a transfer running (status present, not done, STARTING_NOTE) before its sender starts,
// so a second request cannot start a second sender. Refused while a status shows one running,
// and while the previous sender thread of this viewer has not ended yet (it may still be
// sending after the host's early answer). Every claim is followed by one release_transfer.
Status claim_transfer(ViewerShared& viewer);
void release_transfer(ViewerShared& viewer);

// True once the host's answer has completed the running transfer.
bool transfer_answered(ViewerShared& viewer);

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
