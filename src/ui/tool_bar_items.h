#pragma once
// What the viewer's tool bar shows and what its buttons send, apart from the drawing.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/transfer_status.h"
#include "protocol/peer_msg.h"

namespace nelvora::ui {

// A special-key button: a named action for an Android host, a key combination otherwise.
struct SpecialKey {
    const char* label;
    const char* hover;  // null: no hover text
    std::variant<protocol::PeerMsg::Act, std::vector<std::string>> press;
};

// Only the exact platform text "android" gets the navigation buttons.
std::vector<SpecialKey> special_keys(std::string_view platform);

const char* fullscreen_label(bool fullscreen);

namespace transfer_view {
struct Hint {};  // nothing sent yet in this session
struct Progress {
    float fill = 0;    // 0..1
    std::string text;  // the unclamped percentage, no decimals
};
struct Note {
    std::string text;
    bool failed = false;
};
}  // namespace transfer_view

using TransferView = std::variant<transfer_view::Hint, transfer_view::Progress, transfer_view::Note>;

TransferView transfer_view_of(const std::optional<TransferStatus>& transfer);

}  // namespace nelvora::ui
