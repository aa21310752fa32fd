#pragma once
// The slot for the window's repaint callback, shared by the engine, the peers and the window.

#include <functional>
#include <memory>
#include <shared_mutex>

namespace nelvora {

struct UiWaker {
    std::shared_mutex lock;
    std::function<void()> callback;  // empty until the window installs one
};

using UiWakerRef = std::shared_ptr<UiWaker>;

// Replaces any earlier callback. The callback must not call set_waker itself.
void set_waker(UiWaker& waker, std::function<void()> callback);

// Calls the callback, if any, under the read lock; safe from any thread.
void wake_ui(UiWaker& waker);

}  // namespace nelvora
