#pragma once
// The home screen's decisions, apart from the drawing so they can be checked without a window.
// The screen itself is `draw_home` (app.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app.h"

namespace nelvora::ui {

// The title bar's server status.
struct StatusLook {
    std::string_view text;
    Rgb colour;
};
StatusLook status_look(const ServerStatus& server);

// The grey line under the title while offline; nothing otherwise.
std::optional<std::string> server_banner_text(const ServerStatus& server);

// This device's ID as shown: grouped digits while online, "— — —" before.
std::string device_id_text(const ServerStatus& server);
// What "Copy" next to the ID puts on the clipboard: the shown ID without its spaces.
std::string id_for_clipboard(std::string_view shown);

std::string request_title(const IncomingRequest& request);
std::string controller_label(const ControllerInfo& controller);

// The controllers already let in, in list order; those awaiting approval are request cards.
std::vector<ControllerInfo> connected_controllers(const std::vector<ControllerInfo>& controllers);

// What "Allow" / "Deny" and a controller's "Disconnect" send.
UiCommand answer_command(const IncomingRequest& request, bool allow);
UiCommand kick_command(const ControllerInfo& controller);

// The Recent list's buttons show at most this many IDs.
inline constexpr std::size_t MAX_RECENT_SHOWN = 8;

// A Recent button: the field shows the formatted ID, which is dialled at once.
void pick_recent(App& app, std::string_view id);

}  // namespace nelvora::ui
