#pragma once
// What one receive on the WebSocket link gives.

#include <string>
#include <variant>

namespace nelvora {

namespace ws_item {
struct Text {
    std::string text;
};
struct Binary {};
struct Ping {};
struct Pong {};
// The server's close message.
struct Close {};
// The TCP (or TLS) stream ended without a close message.
struct End {};
struct Failed {
    std::string reason;  // the error's one-line text
};
}  // namespace ws_item

using WsItem = std::variant<ws_item::Text, ws_item::Binary, ws_item::Ping, ws_item::Pong, ws_item::Close,
                            ws_item::End, ws_item::Failed>;

}  // namespace nelvora
