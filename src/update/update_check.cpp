/*
 * Runs check_and_download on a detached thread and mirrors its progress into a shared status slot.
 * start_update_check claims the slot by writing Checking under its lock, then starts update_worker
 * with its own shared_ptr copy, so the slot outlives the caller. The worker forwards progress
 * statuses as they come, maps the outcome to Failed, Ready or UpToDate, and publishes that last.
 */
#include "update/update_check.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "crypto/thread_end.h"
#include "update/check_and_download.h"

namespace nelvora {

void publish_update_status(UpdateStatusSlot& slot, const RepaintHandle& repaint, UpdateStatus status) {
    {
        std::lock_guard lock(slot.mutex);
        slot.status = std::move(status);
    }
    // std::mutex is not recursive, so a repaint that read the slot on this thread while the lock
    // was held would block.
    if (repaint) repaint();
}

void update_worker(UpdateSlot slot, RepaintHandle repaint) {
    auto outcome = check_and_download(
        [&](UpdateStatus status) { publish_update_status(*slot, repaint, std::move(status)); });
    UpdateStatus status;
    // The outcome holds an error, an installer version, or nothing: these become Failed, Ready and
    // UpToDate in turn.
    if (!outcome) {
        status = update_status::Failed{outcome.error().display()};
    } else if (*outcome) {
        status = update_status::Ready{std::move(**outcome)};
    } else {
        status = update_status::UpToDate{};
    }
    // Before the last status: a front end that sees it may end the process at once.
    release_thread_crypto();
    publish_update_status(*slot, repaint, std::move(status));
}

void start_update_check(const UpdateSlot& slot, RepaintHandle repaint) {
    {
        std::lock_guard lock(slot->mutex);
        const UpdateStatus& now = slot->status;
        // Idle, UpToDate and Failed let a new check start; a failed check can be retried.
        if (std::holds_alternative<update_status::Checking>(now) ||
            std::holds_alternative<update_status::Downloading>(now) ||
            std::holds_alternative<update_status::Ready>(now)) {
            return;
        }
        slot->status = update_status::Checking{};
    }
    try {
        std::thread(update_worker, slot, std::move(repaint)).detach();
    } catch (const std::system_error&) {
        std::fputs("cannot start the update thread\n", stderr);
        std::abort();
    }
}

void start_update_check(const UpdateSlot& slot) { start_update_check(slot, RepaintHandle{}); }

}  // namespace nelvora
