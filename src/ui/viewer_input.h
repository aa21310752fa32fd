#pragma once
// What the remote-screen panel makes of one frame's pointer, wheel, focus and drop events.
// Toolkit-free, so the decisions are testable without a window.

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "engine/ui_command.h"
#include "protocol/peer_msg.h"
#include "ui/frame_input.h"
#include "ui/viewer_geometry.h"

namespace nelvora::ui {

// Where the panel's decisions go, in the order they are made.
struct PanelOutput {
    std::function<void(protocol::PeerMsg)> send;  // one UiCommand::Input
    std::function<void()> release_all;            // release_all_input: clears `buttons_down` too
};

// Handles `events` in order. `picture` is absent until the first frame arrived: then only focus
// loss counts, since keys may be held already. `pointer` is where the pointer was before the
// first event (absent when unknown); moves update it, and presses and wheel turns count where it
// is at that moment. Press/release pairs are tracked in `buttons_down` (by wire number), so a
// release whose press went elsewhere is not sent. Moves are coalesced: at most one Mm, last.
void handle_panel_events(const std::vector<FrameEvent>& events, std::optional<Rect> picture,
                         std::optional<Point> pointer, std::array<bool, 3>& buttons_down, const PanelOutput& out);

// Everything dropped on the window this frame as one request, in the order reported.
std::optional<ui_command::SendFiles> dropped_files(const std::vector<FrameEvent>& events);

}  // namespace nelvora::ui
