/*
 * Turns one frame's recorded events into host messages and a file request. handle_panel_events
 * walks the events once, keeping a local pointer and the caller's buttons_down. It sends presses,
 * releases and wheel turns as they come and holds back one coalesced move for the end. With no
 * picture it hands off to handle_focus, which reacts only to focus loss. dropped_files gathers
 * drop paths in a separate pass.
 */
#include "ui/viewer_input.h"

#include <GLFW/glfw3.h>

#include "core/overloaded.h"

namespace nelvora::ui {

using protocol::PeerMsg;

namespace {

void handle_focus(const std::vector<FrameEvent>& events, const PanelOutput& out) {
    for (const FrameEvent& event : events) {
        const auto* focus = std::get_if<frame_event::Focus>(&event);
        // Every focus loss in the frame calls release_all, even before a picture exists.
        if (focus && !focus->focused) out.release_all();
    }
}

}  // namespace

void handle_panel_events(const std::vector<FrameEvent>& events, std::optional<Rect> shown,
                         std::optional<Point> pointer, std::array<bool, 3>& buttons_down, const PanelOutput& out) {
    // Without a picture, pointer, button and wheel events are ignored.
    if (!shown) return handle_focus(events, out);
    const Rect picture = *shown;
    // Not an optional: GCC 12 warns about it falsely.
    bool move_pending = false;
    Point pending_move{};
    const auto any_down = [&] { return buttons_down[0] || buttons_down[1] || buttons_down[2]; };
    for (const FrameEvent& event : events) {
        std::visit(Overloaded{
                       [&](const frame_event::PointerMove& move) {
                           pointer = Point{static_cast<float>(move.x), static_cast<float>(move.y)};
                           // Off the picture a move is dropped unless a button is held; then it
                           // still goes out, clamped to the nearest edge by normalised.
                           if (!contains(picture, *pointer) && !any_down()) return;
                           move_pending = true;
                           pending_move = normalised(picture, *pointer);
                       },
                       [&](const frame_event::PointerButton& button) {
                           const auto b = wire_button(button.button);
                           if (!b) return;
                           // A release may come while the position is unknown (the window lost
                           // focus); the centre is as good as any for letting go.
                           const Point at = pointer ? normalised(picture, *pointer) : Point{0.5f, 0.5f};
                           if (button.action == GLFW_PRESS) {
                               // A press off the picture is not sent and leaves buttons_down
                               // unset, so its later release is not sent either.
                               if (!pointer || !contains(picture, *pointer)) return;
                               buttons_down[*b] = true;
                               out.send(PeerMsg::Md{*b, at.x, at.y});
                               // The press carries the position, so an earlier pending move is
                               // dropped; a move after it sets move_pending again.
                               move_pending = false;
                           } else if (button.action == GLFW_RELEASE && buttons_down[*b]) {
                               buttons_down[*b] = false;
                               out.send(PeerMsg::Mu{*b, at.x, at.y});
                               move_pending = false;
                           }
                       },
                       [&](const frame_event::Wheel& wheel) {
                           if (!pointer || !contains(picture, *pointer)) return;
                           // GLFW reports scroll offsets in lines (one per notch of a wheel).
                           out.send(wheel_message(static_cast<float>(wheel.dx), static_cast<float>(wheel.dy),
                                                  WheelUnit::Lines));
                       },
                       [&](const frame_event::Focus& focus) {
                           if (!focus.focused) out.release_all();
                       },
                       [](const auto&) {},
                   },
                   event);
    }
    // At most one Mm per frame, carrying the last position seen after the last press or release.
    if (move_pending) out.send(PeerMsg::Mm{pending_move.x, pending_move.y});
}

std::optional<ui_command::SendFiles> dropped_files(const std::vector<FrameEvent>& events) {
    ui_command::SendFiles request;
    for (const FrameEvent& event : events) {
        if (const auto* drop = std::get_if<frame_event::Dropped>(&event)) {
            // Paths from several drops in one frame are appended, in order, into one request.
            request.paths.insert(request.paths.end(), drop->paths.begin(), drop->paths.end());
        }
    }
    // No drop, or only drops without paths, gives no request.
    if (request.paths.empty()) return std::nullopt;
    return request;
}

}  // namespace nelvora::ui
