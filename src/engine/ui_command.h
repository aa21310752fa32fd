#pragma once
// Commands from a front end (window, headless loop, test client) to the engine.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/peer_msg.h"

namespace nelvora {

namespace ui_command {
struct Connect { std::string id; };        // as typed
struct Password { std::string password; };
struct Disconnect {};
struct Input { protocol::PeerMsg msg; };
struct SendFiles { std::vector<std::filesystem::path> paths; };
struct NewPassword {};
struct SetPermanentPassword { std::optional<std::string> password; };  // absent removes it
struct SetServer { std::string url; };     // as typed
struct SetAskBeforeAllow { bool ask = false; };
struct Answer { std::string session; bool allow = false; };
struct Kick { std::string session; };
// Ends every session as Disconnect and Kick do, then stops the engine, as dropping the last
// command sender does; for a front end that keeps its handle until the engine has gone.
struct Stop {};
}  // namespace ui_command

using UiCommand = std::variant<ui_command::Connect, ui_command::Password, ui_command::Disconnect,
                               ui_command::Input, ui_command::SendFiles, ui_command::NewPassword,
                               ui_command::SetPermanentPassword, ui_command::SetServer,
                               ui_command::SetAskBeforeAllow, ui_command::Answer, ui_command::Kick,
                               ui_command::Stop>;

}  // namespace nelvora
