#pragma once
// Running an update check on a thread of its own and publishing its progress.

#include <functional>

#include "update/update_status.h"

namespace nelvora {

// Asks the window to draw again; callable from any thread. Empty in the headless mode.
using RepaintHandle = std::function<void()>;

// Starts a check unless one is running or an update is ready: the test and the write of
// `Checking` share one hold of the lock, so two quick calls start one check.
void start_update_check(const UpdateSlot& slot, RepaintHandle repaint);
// The headless form: no repaint.
void start_update_check(const UpdateSlot& slot);

// The check thread's body: publishes `Downloading` when the download begins, then the outcome.
void update_worker(UpdateSlot slot, RepaintHandle repaint);

// Replaces the slot's status, then (outside the lock) asks for a repaint when there is a handle.
void publish_update_status(UpdateStatusSlot& slot, const RepaintHandle& repaint, UpdateStatus status);

}  // namespace nelvora
