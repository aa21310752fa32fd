#pragma once
// The viewer's arithmetic, free of the toolkit: where the remote picture goes in the panel, where
// a pointer lands on it, and how wheel turns and mouse buttons travel to the host.

#include <cstdint>
#include <optional>

#include "protocol/peer_msg.h"

namespace nelvora::ui {

struct Point {
    float x = 0;
    float y = 0;
};

// Axis-aligned, in window points; `min` is the top-left corner.
struct Rect {
    Point min;
    Point max;

    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

// The picture of `picture_w` × `picture_h` pixels scaled (up or down) to fit `available`, keeping
// its aspect and centred, so the bars beside or above it are equal.
Rect fit_picture(Rect available, float picture_w, float picture_h);

// Edges count as inside, so the last row and column of the picture are reachable.
bool contains(Rect rect, Point p);

// p as fractions of the picture, each clamped to 0..1: a pointer dragged off the picture while a
// button is held pins to the nearest edge.
Point normalised(Rect picture, Point p);

enum class WheelUnit { Points, Lines, Pages };

// The host's wheel message: both components negated and brought to lines.
protocol::PeerMsg::Wh wheel_message(float dx, float dy, WheelUnit unit);

// The wire number of a GLFW mouse button (left 0, middle 1, right 2); side buttons have none.
std::optional<std::uint8_t> wire_button(int glfw_button);

}  // namespace nelvora::ui
