#pragma once
// The one outgoing transfer of a viewer: its status, whether its sender thread still runs, and
// the wake-up that sender sleeps on while its channel is full. Everything is kept per viewer, so
// a viewer made later never sees an old sender's state.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "shared/transfer_status.h"

namespace nelvora {

class TransferSlot {
public:
    TransferSlot();
    TransferSlot(const TransferSlot&) = delete;
    TransferSlot& operator=(const TransferSlot&) = delete;

    // A copy of the status, for the tool bar, the test client and the outgoing session.
    std::optional<TransferStatus> snapshot() const;
    // No status is left (the outgoing session ended); a sender still running stays counted.
    void clear();
    // Replaces the status whatever it shows.
    void store(std::optional<TransferStatus> status);

    // Marks a transfer running (status STARTING_NOTE) before its sender starts, so a second
    // request cannot start a second sender. Refused while the status shows one running, and
    // while the previous sender has not ended (it may still send after the host's early
    // answer). Every claim is followed by one release, when the sender thread ends.
    Status claim();
    void release();

    // The sender's write: false, and nothing changed, once the host's answer has completed it.
    bool update(TransferStatus status);
    // The host's answer completes the status, keeping its byte counts, and wakes the sender.
    void answer(std::string note, bool failed);

    // What a sender waiting for room looks at, under one lock: the wakes so far (taken before
    // it looks at its channel, so a wake between the look and the wait is not lost) and
    // whether the host has answered.
    struct Look {
        std::uint64_t wakes = 0;
        bool answered = false;
    };
    Look look() const;
    // Returns once the wake count differs from `seen`.
    void wait_past(std::uint64_t seen) const;
    // Wakes a waiting sender; callable from any thread, and harmless after the slot is gone.
    std::function<void()> waker() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace nelvora
