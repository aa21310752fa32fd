/*
 * Plain viewer arithmetic: fits the picture into the panel, tests and normalises pointer
 * positions, and turns wheel offsets and GLFW button numbers into wire values.
 */
#include "ui/viewer_geometry.h"

#include <algorithm>

#include <GLFW/glfw3.h>

namespace nelvora::ui {

Rect fit_picture(Rect available, float picture_w, float picture_h) {
    // The smaller axis scale makes the picture fit both ways. A 1920×1080 picture in a 1000×500
    // panel gets min(0.521, 0.463), so it becomes about 889×500 with bars of about 55 on each
    // side.
    const float scale = std::min(available.width() / picture_w, available.height() / picture_h);
    const float w = picture_w * scale;
    const float h = picture_h * scale;
    const Point centre{(available.min.x + available.max.x) * 0.5f, (available.min.y + available.max.y) * 0.5f};
    return {{centre.x - w * 0.5f, centre.y - h * 0.5f}, {centre.x + w * 0.5f, centre.y + h * 0.5f}};
}

bool contains(Rect rect, Point p) {
    return p.x >= rect.min.x && p.x <= rect.max.x && p.y >= rect.min.y && p.y <= rect.max.y;
}

Point normalised(Rect picture, Point p) {
    return {std::clamp((p.x - picture.min.x) / picture.width(), 0.0f, 1.0f),
            std::clamp((p.y - picture.min.y) / picture.height(), 0.0f, 1.0f)};
}

protocol::PeerMsg::Wh wheel_message(float dx, float dy, WheelUnit unit) {
    const auto in_lines = [unit](float v) {
        switch (unit) {
            // Example: 120 points make 3 lines, and one page counts as 10 lines.
            case WheelUnit::Points: return v / 40.0f;
            case WheelUnit::Lines: return v;
            case WheelUnit::Pages: return v * 10.0f;
        }
        // Reached only for a value outside the enumerators, which passes through as lines.
        return v;
    };
    // Negated in single precision first, so a zero component travels as -0.0.
    return {static_cast<double>(in_lines(-dx)), static_cast<double>(in_lines(-dy))};
}

std::optional<std::uint8_t> wire_button(int glfw_button) {
    switch (glfw_button) {
        case GLFW_MOUSE_BUTTON_LEFT: return 0;
        case GLFW_MOUSE_BUTTON_MIDDLE: return 1;
        case GLFW_MOUSE_BUTTON_RIGHT: return 2;
        default: return std::nullopt;
    }
}

}  // namespace nelvora::ui
