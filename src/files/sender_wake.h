#pragma once
// What a file sender waiting for room on its channel sleeps on: the channel draining or
// closing, the host's answer and the end of the session each wake it.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "shared/viewer_shared.h"

namespace nelvora {

class SenderWake {
public:
    // The number of wakes so far. Taken before looking at the channel, so a wake that comes
    // between the look and the wait is not lost.
    std::uint64_t count();
    void notify();
    // Returns once the count differs from `seen`.
    void wait_past(std::uint64_t seen);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::uint64_t count_ = 0;
};

using SenderWakeRef = std::shared_ptr<SenderWake>;

// While it lives, wake_sender(viewer) reaches `wake`; one sender runs per viewer at a time.
class SenderWakeScope {
public:
    SenderWakeScope(ViewerShared& viewer, SenderWakeRef wake);
    ~SenderWakeScope();
    SenderWakeScope(const SenderWakeScope&) = delete;
    SenderWakeScope& operator=(const SenderWakeScope&) = delete;

private:
    ViewerShared& viewer_;
};

// Wakes the sender of `viewer` if one is waiting, so it looks at its transfer again.
void wake_sender(ViewerShared& viewer);

}  // namespace nelvora
