/*
 * Thin wrappers that let the window read a ready update's version and start a check with its
 * repaint handle.
 */
#include "ui/update_bridge.h"

#include <variant>

#include "update/update_check.h"

namespace nelvora::ui {

std::optional<std::string> ready_update_version(UpdateStatusSlot& slot) {
    UpdateStatus status = read_update_status(slot);
    // Every other status yields no version.
    if (const auto* ready = std::get_if<update_status::Ready>(&status)) return ready->version;
    return std::nullopt;
}

void start_window_update_check(const UpdateSlot& slot, const RepaintFn& repaint) {
    start_update_check(slot, repaint);
}

}  // namespace nelvora::ui
