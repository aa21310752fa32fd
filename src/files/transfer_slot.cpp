/*
 * Guards the viewer's transfer status. claim_transfer marks a transfer started and records the
 * viewer as having a live sender, and release_transfer drops that mark when the sender thread
 * ends. In between, the sender writes progress with set_transfer_status and on_files_reply writes
 * the host's final answer. Status writes go under viewer.transfer_lock, and the running set has
 * its own lock, which claim takes inside transfer_lock.
 */
#include "files/transfer_slot.h"

#include <mutex>
#include <set>
#include <type_traits>

#include "files/sender_wake.h"
#include "protocol/file_msg.h"

namespace nelvora {

namespace {

// The viewers whose sender thread is still alive; one sender per viewer and channel.
std::mutex running_lock;
// Keyed by address; an entry stays until release_transfer, whatever the status says.
std::set<const ViewerShared*> running;

// Also true after the sender's own Interrupted write, which sets done, so later sender writes are
// dropped.
bool answered(const std::optional<TransferStatus>& status) { return status && status->done; }

}  // namespace

Status claim_transfer(ViewerShared& viewer) {
    std::lock_guard guard(viewer.transfer_lock);
    // A status that is done, whether by answer or by interruption, lets a new claim through here.
    if (viewer.transfer && !viewer.transfer->done) return Error("a transfer is running");
    {
        std::lock_guard running_guard(running_lock);
        // A sender that outlives its done status, for example one still sending after an early
        // answer, still blocks the next claim.
        if (!running.insert(&viewer).second) return Error("the last transfer is still ending");
    }
    // A large folder takes a while to walk; the user sees at once that the drop was taken.
    viewer.transfer = TransferStatus{STARTING_NOTE};
    return ok_status();
}

void release_transfer(ViewerShared& viewer) {
    std::lock_guard guard(running_lock);
    running.erase(&viewer);
}

bool transfer_answered(ViewerShared& viewer) {
    std::lock_guard guard(viewer.transfer_lock);
    return answered(viewer.transfer);
}

bool set_transfer_status(SenderStatus& status, std::uint64_t bytes_sent, SenderProgress progress, std::string note) {
    const bool interrupted = progress == SenderProgress::Interrupted;
    {
        std::lock_guard guard(status.viewer.transfer_lock);
        // The check and the write share the lock, so a sender write cannot overwrite the host's
        // answer in between.
        if (answered(status.viewer.transfer)) return false;
        status.viewer.transfer =
            TransferStatus{std::move(note), bytes_sent, status.bytes_total, interrupted, interrupted};
    }
    // The window wake runs after the lock is released.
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
        note = std::to_string(saved->files) + " file(s) saved to " + saved->dir + " on the remote device.";
    } else if (const auto* error = std::get_if<protocol::FileMsg::Error>(&*msg)) {
        note = "The remote device could not save the files: " + error->msg;
        failed = true;
    } else {
        return;
    }
    {
        std::lock_guard guard(viewer->transfer_lock);
        // The answer always marks the status done and keeps the byte counts last written, or zeros
        // when there was no status.
        TransferStatus next{std::move(note), 0, 0, true, failed};
        if (viewer->transfer) {
            next.bytes_sent = viewer->transfer->bytes_sent;
            next.bytes_total = viewer->transfer->bytes_total;
        }
        viewer->transfer = std::move(next);
    }
    wake_sender(*viewer);  // a sender waiting for room stops sending now
    if (wake) wake();
}

}  // namespace nelvora
