/*
 * Chooses the back end anew on each call from two environment variables, through
 * display_server_for. Only the portal path takes the kept consent token; x11_desktop is given
 * none.
 */
#include "platform/desktop.h"

#include "os/environment.h"
#include "platform/portal_desktop.h"

namespace nelvora::platform {

DisplayServer display_server_for(const std::optional<std::string>& wayland_display,
                                 const std::optional<std::string>& session_type) {
    if (wayland_display && !wayland_display->empty()) return DisplayServer::wayland;
    if (session_type && *session_type == "wayland") return DisplayServer::wayland;
    return DisplayServer::x11;
}

DisplayServer current_display_server() {
    return display_server_for(os::environment_value("WAYLAND_DISPLAY"), os::environment_value("XDG_SESSION_TYPE"));
}

Result<std::shared_ptr<Desktop>> open_desktop(const std::optional<std::string>& consent_token) {
    // The environment is read again on every call; nothing is cached.
    if (current_display_server() == DisplayServer::wayland) return open_portal_desktop(consent_token);
    return x11_desktop();
}

}  // namespace nelvora::platform
