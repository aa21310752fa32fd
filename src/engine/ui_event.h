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

// What the host side did, for front ends that keep a log of it (the window has its own views).
namespace host_report {
struct Joined { std::optional<std::string> from; };  // a controller was let in
struct Left { std::optional<std::string> from; };    // a session that had been let in ended
struct SharingStarted { std::string encoder; };      // the encoder candidate that delivered
struct SharingStopped { std::string message; };      // "Screen sharing stopped: {}" with the reason
struct PeerFailed { std::string error; };            // a host peer could not be built: the error chain
struct AskingNeedsWindow {};                         // once: nobody can be asked, so controllers are refused
}  // namespace host_report
using HostReport = std::variant<host_report::Joined, host_report::Left, host_report::SharingStarted,
                                host_report::SharingStopped, host_report::PeerFailed, host_report::AskingNeedsWindow>;

namespace ui_event {
struct Settings { Config config; };
struct Server { ServerStatus status; };
struct Password { std::string otp; };
struct Controllers { std::vector<ControllerInfo> list; };
struct Incoming { std::string session; std::optional<std::string> from; };
struct Notice { std::string text; };
struct Session { SessionStatus status; };
struct Host { HostReport report; };
}  // namespace ui_event

using UiEvent = std::variant<ui_event::Settings, ui_event::Server, ui_event::Password, ui_event::Controllers,
                             ui_event::Incoming, ui_event::Notice, ui_event::Session, ui_event::Host>;

}  // namespace nelvora
