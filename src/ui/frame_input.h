#pragma once
// The raw input of one frame as the window's GLFW callbacks recorded it, before Dear ImGui sees it.

#include <string>
#include <variant>
#include <vector>

namespace nelvora::ui {

namespace frame_event {
// A key press, repeat or release. `key` is the GLFW_KEY_* token (a key position named after the
// US layout on X11), GLFW_KEY_UNKNOWN when GLFW has none.
struct Key {
    int key = -1;
    int scancode = 0;
    int action = 0;  // GLFW_PRESS, GLFW_REPEAT or GLFW_RELEASE
    int mods = 0;
};
// One typed character.
struct Text {
    unsigned codepoint = 0;
};
// Pointer position in window coordinates (points).
struct PointerMove {
    double x = 0;
    double y = 0;
};
struct PointerButton {
    int button = 0;  // GLFW_MOUSE_BUTTON_*
    int action = 0;  // GLFW_PRESS or GLFW_RELEASE
    int mods = 0;
};
struct Wheel {
    double dx = 0;
    double dy = 0;
};
struct PointerEnter {
    bool entered = false;
};
struct Focus {
    bool focused = false;
};
// Files or folders dropped on the window (GLFW reports no hovering, only the drop).
struct Dropped {
    std::vector<std::string> paths;
};
}  // namespace frame_event

using FrameEvent = std::variant<frame_event::Key, frame_event::Text, frame_event::PointerMove,
                                frame_event::PointerButton, frame_event::Wheel, frame_event::PointerEnter,
                                frame_event::Focus, frame_event::Dropped>;

// Every event of the frame, in arrival order.
struct FrameInput {
    std::vector<FrameEvent> events;
};

}  // namespace nelvora::ui
