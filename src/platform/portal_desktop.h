#pragma once
// The Wayland back end: the desktop portal's remote-desktop session, its screen-cast stream as
// the screen source and its input calls as the input sink.

#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/desktop.h"

namespace nelvora::platform {

// Asks the portal for a session (the desktop's dialog may hold this up for a minute), handing
// over a kept consent.
Result<std::shared_ptr<Desktop>> open_portal_desktop(const std::optional<std::string>& consent_token);

}  // namespace nelvora::platform
