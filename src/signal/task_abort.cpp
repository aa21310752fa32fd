#include "signal/task_abort.h"

namespace nelvora {

void TaskAbort::abort() {
    SignalPost post;  // dropped outside the lock: lets go of the engine's queue now
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (aborted_) return;
        aborted_ = true;
        post = std::move(post_);
        wake = std::move(wake_);
    }
    if (wake) wake();
}

bool TaskAbort::aborted() const {
    std::lock_guard lock(mutex_);
    return aborted_;
}

bool TaskAbort::post(SignalEvent event) {
    std::lock_guard lock(mutex_);
    if (aborted_) return false;
    if (post_) post_(std::move(event));
    return true;
}

}  // namespace nelvora
