#pragma once
// Events from the engine to its front end.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/config.h"

namespace nelvora {

namespace server_status {
struct Connecting {};
struct Online { std::string id; };
struct Offline { std::string reason; };  // empty when no server address is known
}  // namespace server_status
using ServerStatus = std::variant<server_status::Connecting, server_status::Online, server_status::Offline>;

namespace session_status {
struct Connecting {};
struct NeedPassword { bool wrong = false; };
struct Connected { std::string name; std::string platform; };
struct Ended { std::string reason; };
}  // namespace session_status
using SessionStatus = std::variant<session_status::Connecting, session_status::NeedPassword,
                                   session_status::Connected, session_status::Ended>;

struct ControllerInfo {
    std::string session;
    std::optional<std::string> from;
    bool connected = false;  // false while awaiting the local user's approval
};

namespace ui_event {
struct Settings { Config config; };
struct Server { ServerStatus status; };
struct Password { std::string otp; };
struct Controllers { std::vector<ControllerInfo> list; };
struct Incoming { std::string session; std::optional<std::string> from; };
struct Notice { std::string text; };
struct Session { SessionStatus status; };
}  // namespace ui_event

using UiEvent = std::variant<ui_event::Settings, ui_event::Server, ui_event::Password, ui_event::Controllers,
                             ui_event::Incoming, ui_event::Notice, ui_event::Session>;

}  // namespace nelvora
