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

// The natural widths of the tool bar's items, in points, left to right.
struct ToolbarWidths {
    float available = 0;  // the row's whole width
    float spacing = 0;    // between two items
    float dot = 0;
    float name = 0;
    float name_min = 0;   // what the clipped name keeps before buttons give way
    float separator = 0;
    std::vector<float> buttons;  // special keys and full screen
    float more = 0;              // the button that lists the buttons left out
    float transfer = 0;          // 0: nothing to show
    float transfer_min = 0;      // narrower than this, it is left out
    float disconnect = 0;
};

// What the row draws so that nothing overlaps and Disconnect stays whole at the right end.
struct ToolbarFit {
    float name = 0;              // below the natural width: clipped with an ellipsis
    std::size_t buttons_shown = 0;  // the first ones; the rest go behind the "more" button
    float transfer = 0;          // 0: left out
};

// The transfer area gives way first (narrowed, then left out), then the name is clipped down to
// `name_min`, then buttons go behind "more" from the right, then the name goes altogether.
ToolbarFit fit_toolbar(const ToolbarWidths& widths);

}  // namespace nelvora::ui
