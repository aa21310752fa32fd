#pragma once
// The abort switch shared by a SignalLink and its task.
//
// Once `abort` has returned, the task posts nothing more: posting and aborting exclude each
// other, so an event cannot slip out while the link is being released on another thread.

#include <functional>
#include <mutex>

#include "signal/signal_event.h"

namespace nelvora {

class TaskAbort {
public:
    // `wake` rouses the task wherever it waits, so it sees the switch at once.
    TaskAbort(SignalPost post, std::function<void()> wake) : post_(std::move(post)), wake_(std::move(wake)) {}

    void abort();
    bool aborted() const;
    // False, and nothing posted, once aborted.
    bool post(SignalEvent event);

private:
    mutable std::mutex mutex_;
    bool aborted_ = false;
    SignalPost post_;
    std::function<void()> wake_;
};

}  // namespace nelvora
