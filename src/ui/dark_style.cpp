#include "ui/dark_style.h"

#include <imgui.h>

#include "ui/app.h"

namespace nelvora::ui {

namespace {

ImVec4 rgba(int r, int g, int b, int a = 255) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }

}  // namespace

void apply_dark_style(ImGuiStyle& style) {
    ImGui::StyleColorsDark(&style);
    ImVec4* colours = style.Colors;
    colours[ImGuiCol_WindowBg] = rgba(13, 16, 21);  // the panels
    colours[ImGuiCol_PopupBg] = rgba(20, 24, 31);   // floating windows
    colours[ImGuiCol_FrameBg] = rgba(8, 10, 14);    // text fields and the like
    colours[ImGuiCol_FrameBgHovered] = rgba(22, 27, 35);
    colours[ImGuiCol_FrameBgActive] = rgba(28, 34, 44);
    // ImGui blends straight alpha; the accent at 45 % coverage is the nearest to a premultiplied fill.
    colours[ImGuiCol_TextSelectedBg] = rgba(ACCENT.r, ACCENT.g, ACCENT.b, 115);
    // Grey widgets rather than ImGui's blue, so the accent stands out.
    colours[ImGuiCol_Button] = rgba(40, 46, 56);
    colours[ImGuiCol_ButtonHovered] = rgba(54, 62, 75);
    colours[ImGuiCol_ButtonActive] = rgba(68, 78, 94);
    colours[ImGuiCol_Header] = rgba(30, 35, 44);
    colours[ImGuiCol_HeaderHovered] = rgba(44, 51, 63);
    colours[ImGuiCol_HeaderActive] = rgba(56, 65, 80);
    colours[ImGuiCol_CheckMark] = ACCENT;
    colours[ImGuiCol_PlotHistogram] = ACCENT;  // the transfer's progress bar
    colours[ImGuiCol_SliderGrab] = ACCENT;
    colours[ImGuiCol_SliderGrabActive] = ACCENT;
    colours[ImGuiCol_NavHighlight] = ACCENT;
    colours[ImGuiCol_Border] = rgba(40, 46, 56);
    colours[ImGuiCol_Separator] = rgba(40, 46, 56);
    colours[ImGuiCol_ScrollbarBg] = rgba(0, 0, 0, 0);

    style.ItemSpacing = ImVec2(8, 8);
    style.FramePadding = ImVec2(12, 6);  // ImGui pads text fields like buttons
    style.WindowPadding = ImVec2(8, 8);
    style.WindowRounding = 0;
    style.WindowBorderSize = 0;
    style.FrameRounding = 4;
    style.GrabRounding = 4;
    style.PopupRounding = 6;
    style.ScrollbarRounding = 6;
    style.ScrollbarSize = 10;
}

}  // namespace nelvora::ui
