#pragma once
// The desktop a capture shares: which display server runs it, chosen once per capture start, and
// the screen source and input sink of that server's back end.

#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/input_sink.h"
#include "platform/screen_source.h"

namespace nelvora::platform {

enum class DisplayServer { x11, wayland };

// A Wayland session (WAYLAND_DISPLAY set and not empty, or XDG_SESSION_TYPE "wayland") even when
// DISPLAY names its XWayland too: X clients there see only other X clients' windows.
DisplayServer display_server_for(const std::optional<std::string>& wayland_display,
                                 const std::optional<std::string>& session_type);
// The same from this process's environment.
DisplayServer current_display_server();

class Desktop {
public:
    virtual ~Desktop() = default;
    // Each call a source of its own; a failed encoder candidate lets go of its source, the next
    // one opens another.
    virtual Result<std::unique_ptr<ScreenSource>> open_screen() = 0;
    virtual Result<std::unique_ptr<InputSink>> open_input() = 0;
    // The consent the desktop granted this start, to be handed to the next (none: nothing kept).
    virtual std::optional<std::string> consent_token() const = 0;
};

// The X display DISPLAY names. Opening it checks nothing: each source and sink opens its own
// connection.
std::shared_ptr<Desktop> x11_desktop();

// The desktop of the current session. On Wayland this asks the desktop portal for a session and
// may wait (about a minute) for its user to answer the consent dialog; `consent_token` is a kept
// consent of an earlier start.
Result<std::shared_ptr<Desktop>> open_desktop(const std::optional<std::string>& consent_token);

}  // namespace nelvora::platform
