/*
 * Keeps one viewer's outgoing transfer state in a State that sits behind a shared_ptr, so closures
 * from waker() keep it alive after the slot itself is gone. A sender calls claim, then update
 * while it writes, and release when its thread ends; the host's answer completes the status and
 * wakes it. A sender waiting for channel room calls look, then wait_past with the wake count it
 * saw.
 */
#include "shared/transfer_slot.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace nelvora {

struct TransferSlot::State {
    mutable std::mutex lock;
    std::condition_variable changed;
    std::optional<TransferStatus> status;
    // Separate from the status: after answer() marks the status done, running stays true until
    // release().
    bool running = false;  // a sender thread is alive
    // Only ever grows; waiters compare it against the value they saw instead of relying on a
    // single notification.
    std::uint64_t wakes = 0;

    bool answered() const { return status && status->done; }
    void wake() {
        {
            std::lock_guard guard(lock);
            // The count is raised under the lock, so a waiter between look() and wait_past() still
            // sees it change.
            ++wakes;
        }
        changed.notify_all();
    }
};

TransferSlot::TransferSlot() : state_(std::make_shared<State>()) {}

std::optional<TransferStatus> TransferSlot::snapshot() const {
    std::lock_guard guard(state_->lock);
    return state_->status;
}

void TransferSlot::clear() { store(std::nullopt); }

void TransferSlot::store(std::optional<TransferStatus> status) {
    // Declared before the guard, so the old status is destroyed after the lock is released.
    std::optional<TransferStatus> replaced;  // freed after unlocking
    std::lock_guard guard(state_->lock);
    replaced = std::exchange(state_->status, std::move(status));
}

Status TransferSlot::claim() {
    std::lock_guard guard(state_->lock);
    // A status that is not done means a transfer is still in progress.
    if (state_->status && !state_->status->done) return Error("a transfer is running");
    if (state_->running) return Error("the last transfer is still ending");
    state_->running = true;
    // A large folder takes a while to walk; the user sees at once that the drop was taken.
    state_->status = TransferStatus{STARTING_NOTE};
    return ok_status();
}

void TransferSlot::release() {
    std::lock_guard guard(state_->lock);
    state_->running = false;
}

bool TransferSlot::update(TransferStatus status) {
    std::lock_guard guard(state_->lock);
    if (state_->answered()) return false;
    state_->status = std::move(status);
    return true;
}

void TransferSlot::answer(std::string note, bool failed) {
    {
        std::lock_guard guard(state_->lock);
        // Fields in order: note, bytes_sent, bytes_total, done = true, failed.
        TransferStatus next{std::move(note), 0, 0, true, failed};
        if (state_->status) {
            next.bytes_sent = state_->status->bytes_sent;
            next.bytes_total = state_->status->bytes_total;
        }
        state_->status = std::move(next);
    }
    state_->wake();  // a sender waiting for room stops sending now
}

TransferSlot::Look TransferSlot::look() const {
    std::lock_guard guard(state_->lock);
    return Look{state_->wakes, state_->answered()};
}

void TransferSlot::wait_past(std::uint64_t seen) const {
    std::unique_lock guard(state_->lock);
    // The predicate makes spurious wake-ups and a notify that came before the wait harmless.
    state_->changed.wait(guard, [&] { return state_->wakes != seen; });
}

std::function<void()> TransferSlot::waker() const {
    // The closure holds its own reference to State, so calling it after the slot is destroyed
    // still works.
    return [state = state_] { state->wake(); };
}

}  // namespace nelvora
