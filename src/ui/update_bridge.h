#pragma once
// The window's two uses of the update module, in one place.

#include <optional>
#include <string>

#include "ui/toolkit.h"
#include "update/update_status.h"

namespace nelvora::ui {

// The version of a ready update, read under the slot's lock.
std::optional<std::string> ready_update_version(UpdateStatusSlot& slot);

// Starts a check that asks the window to repaint on each status change.
void start_window_update_check(const UpdateSlot& slot, const RepaintFn& repaint);

}  // namespace nelvora::ui
