/*
 * Guards the repaint callback with a shared mutex: replacing it takes the write lock, calling it
 * the read lock.
 */
#include "engine/ui_waker.h"

#include <mutex>

namespace nelvora {

void set_waker(UiWaker& waker, std::function<void()> callback) {
    std::unique_lock guard(waker.lock);
    waker.callback = std::move(callback);
}

void wake_ui(UiWaker& waker) {
    std::shared_lock guard(waker.lock);
    if (waker.callback) waker.callback();
}

}  // namespace nelvora
