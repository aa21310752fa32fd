// Panels are plain ImGui windows pinned to the viewport; none can move, resize or come to front.

#include "ui/panels.h"

#include <imgui.h>

namespace nelvora::ui {

namespace {

// These flags fix each panel in place: there is no title, the user cannot move or resize it,
// nothing is saved to the ini file, and focusing it does not raise it. Position and size therefore
// come only from the SetNextWindow calls made each frame.
constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;

}  // namespace

float begin_top_panel(const char* id) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImGuiStyle& style = ImGui::GetStyle();
    // The height is one frame-high row plus top and bottom window padding: a frame height of 19
    // with padding 8 gives 35. Passing it as `top` to begin_central_panel tiles the two panels
    // with no gap.
    float height = ImGui::GetFrameHeight() + 2 * style.WindowPadding.y;
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, height));
    ImGui::Begin(id, nullptr, PANEL_FLAGS | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    return height;
}

void begin_central_panel(const char* id, float top, bool frame, bool scroll) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x, viewport->WorkPos.y + top));
    // The central panel takes the rest of the work area below `top`.
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, viewport->WorkSize.y - top));
    ImGuiWindowFlags flags = PANEL_FLAGS;
    if (!scroll) flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    if (!frame) flags |= ImGuiWindowFlags_NoBackground;
    if (!frame) {
        // Both vars are pushed only around Begin, which reads them when the window opens; the
        // PopStyleVar(2) after Begin must match these two pushes.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    }
    ImGui::Begin(id, nullptr, flags);
    if (!frame) ImGui::PopStyleVar(2);
}

void end_panel() { ImGui::End(); }

}  // namespace nelvora::ui
