#pragma once
// What the window toolkit layer hands the application each frame: the recorded input, the fonts,
// the queue of viewport commands and a thread-safe repaint handle. Plain data, so the app logic
// runs without a window in tests.

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ui/frame_input.h"

struct ImFont;

namespace nelvora::ui {

namespace viewport_command {
struct Fullscreen { bool on = false; };
struct InnerSize { int width = 0; int height = 0; };
struct Title { std::string text; };
struct RequestAttention {};  // the informational kind: no urgent flashing
}  // namespace viewport_command

using ViewportCommand = std::variant<viewport_command::Fullscreen, viewport_command::InnerSize,
                                     viewport_command::Title, viewport_command::RequestAttention>;

// Asks the window to draw again; safe from any thread, and a no-op once the window is gone.
using RepaintFn = std::function<void()>;

// Loaded once by the toolkit layer at fixed sizes (ImGui 1.86 scales fonts only by blurring).
// Null in tests without a font atlas; ImGui::PushFont(nullptr) then uses the default font.
struct UiFonts {
    ImFont* body = nullptr;          // DejaVu Sans 14, the default font
    ImFont* small = nullptr;         // DejaVu Sans 11.5
    ImFont* strong = nullptr;        // DejaVu Sans Bold 14
    ImFont* title = nullptr;         // DejaVu Sans Bold 22
    ImFont* mono = nullptr;          // DejaVu Sans Mono 13
    ImFont* mono_16 = nullptr;       // DejaVu Sans Mono 16
    ImFont* mono_bold_26 = nullptr;  // DejaVu Sans Mono Bold 26
    ImFont* mono_bold_30 = nullptr;  // DejaVu Sans Mono Bold 30
};

struct ToolkitContext {
    FrameInput input;                       // this frame's raw input; after the hook, what ImGui saw
    std::vector<ViewportCommand> commands;  // applied by the toolkit layer after the frame, in order
    RepaintFn repaint;                      // may be empty in tests
    UiFonts fonts;
    bool focused = true;                    // the window has the keyboard focus
    bool animate = false;                   // draw the next frame without waiting (spinners); reset each frame

    // Built in place: moving a temporary variant into the vector trips GCC 12's
    // maybe-uninitialized warning.
    template <class Command>
    void send(Command command) {
        commands.emplace_back(std::in_place_type<Command>, std::move(command));
    }
    void request_repaint() const {
        if (repaint) repaint();
    }
};

}  // namespace nelvora::ui
