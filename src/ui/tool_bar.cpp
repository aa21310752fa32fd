// The viewer's tool bar: one row, left to right, with Disconnect pinned to the right end. At any
// width from the window's minimum up, the row is fitted first so that nothing overlaps.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>  // the vertical separator, clipped text

#include "core/overloaded.h"
#include "ui/tool_bar_items.h"
#include "ui/viewer_screen.h"

namespace nelvora::ui {

namespace {

constexpr float DOT_AREA = 10.0f;
constexpr float DOT_RADIUS = 4.0f;
constexpr float PROGRESS_WIDTH = 140.0f;
constexpr float PROGRESS_MIN = 56.0f;  // still room for "100%"
constexpr float NOTE_MIN = 60.0f;
constexpr float NAME_MIN = 48.0f;
constexpr const char* DISCONNECT = "Disconnect";
constexpr const char* DROP_HINT = "Drop files or folders here to send them";
constexpr const char* MORE = "\u2026##more";
constexpr const char* MORE_POPUP = "toolbar-more";

// RED at 80 % over the panel: the shared Disconnect fill, straight alpha for ImGui's blending.
const ImVec4 DISCONNECT_FILL(235 / 255.0f, 90 / 255.0f, 90 / 255.0f, 0.8f);
const ImVec4 DISCONNECT_HOVER(235 / 255.0f, 90 / 255.0f, 90 / 255.0f, 0.9f);
const ImVec4 DISCONNECT_ACTIVE(235 / 255.0f, 90 / 255.0f, 90 / 255.0f, 1.0f);
const ImVec4 WHITE(1, 1, 1, 1);

// A 10 × 10 area centred on the row, the dot in its middle.
void accent_dot() {
    const float row = ImGui::GetFrameHeight();
    const float line_y = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(line_y + (row - DOT_AREA) * 0.5f);
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(DOT_AREA, DOT_AREA));
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(corner.x + DOT_AREA * 0.5f, corner.y + DOT_AREA * 0.5f),
                                                DOT_RADIUS, ACCENT.u32());
    ImGui::SameLine();
    ImGui::SetCursorPosY(line_y);
}

// A button of the row, which may also be listed behind "more" when the row is too narrow.
struct BarButton {
    std::string label;
    const char* hover;  // null: no hover text
    std::function<void()> press;
};

std::vector<BarButton> bar_buttons(App& app, const std::string& platform) {
    std::vector<BarButton> buttons;
    for (const SpecialKey& key : special_keys(platform)) {
        buttons.push_back({key.label, key.hover, [&app, press = key.press] {
                               std::visit(Overloaded{
                                              [&](const PeerMsg::Act& act) {
                                                  send_command(app, ui_command::Input{act});
                                              },
                                              [&](const std::vector<std::string>& codes) { send_key_combo(app, codes); },
                                          },
                                          press);
                           }});
    }
    buttons.push_back({fullscreen_label(app.fullscreen), nullptr, [&app] {
                           app.fullscreen = !app.fullscreen;
                           app.toolkit->send(viewport_command::Fullscreen{app.fullscreen});
                       }});
    return buttons;
}

void inline_buttons(const std::vector<BarButton>& buttons, std::size_t shown) {
    for (std::size_t i = 0; i < shown; ++i) {
        const bool clicked = ImGui::Button(buttons[i].label.c_str());
        if (buttons[i].hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", buttons[i].hover);
        ImGui::SameLine();
        if (clicked) buttons[i].press();
    }
}

// The buttons the row has no room for, as a list under one button.
void more_button(const std::vector<BarButton>& buttons, std::size_t shown) {
    if (shown >= buttons.size()) return;
    if (ImGui::Button(MORE)) ImGui::OpenPopup(MORE_POPUP);
    ImGui::SameLine();
    if (!ImGui::BeginPopup(MORE_POPUP)) return;
    for (std::size_t i = shown; i < buttons.size(); ++i) {
        const bool clicked = ImGui::Selectable(buttons[i].label.c_str());
        if (buttons[i].hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", buttons[i].hover);
        if (clicked) buttons[i].press();
    }
    ImGui::EndPopup();
}

// A label exactly `width` wide on the row's text line, cut with an ellipsis when longer.
void clipped_label(const std::string& text, float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const ImVec2 min(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const ImRect box(min, ImVec2(min.x + width, min.y + size.y));
    ImGui::ItemSize(ImVec2(width, size.y), 0.0f);
    if (width <= 0 || !ImGui::ItemAdd(box, 0)) return;
    ImGui::RenderTextEllipsis(window->DrawList, box.Min, box.Max, box.Max.x, box.Max.x, text.c_str(),
                              text.c_str() + text.size(), &size);
}

std::optional<TransferStatus> transfer_copy(App& app) {
    if (!app.engine.viewer) return std::nullopt;
    return app.engine.viewer->transfer.snapshot();
}

// The transfer area's natural width and the least it may be narrowed to.
std::pair<float, float> transfer_widths(const TransferView& view) {
    return std::visit(Overloaded{
                          [](const transfer_view::Hint&) {
                              const float whole = ImGui::CalcTextSize(DROP_HINT).x;
                              return std::pair(whole, whole);  // shown whole or not at all
                          },
                          [](const transfer_view::Progress&) { return std::pair(PROGRESS_WIDTH, PROGRESS_MIN); },
                          [](const transfer_view::Note& note) {
                              const float whole = ImGui::CalcTextSize(note.text.c_str()).x;
                              return std::pair(whole, std::min(whole, NOTE_MIN));
                          },
                      },
                      view);
}

void transfer_area(const TransferView& view, float width) {
    if (width <= 0) return;
    std::visit(Overloaded{
                   [](const transfer_view::Hint&) { ImGui::TextColored(GREY, "%s", DROP_HINT); },
                   [&](const transfer_view::Progress& progress) {
                       ImGui::ProgressBar(progress.fill, ImVec2(width, 0), progress.text.c_str());
                   },
                   [&](const transfer_view::Note& note) {
                       ImGui::PushStyleColor(ImGuiCol_Text, note.failed ? ImVec4(RED) : ImVec4(ACCENT));
                       clipped_label(note.text, width);
                       ImGui::PopStyleColor();
                   },
               },
               view);
    ImGui::SameLine();
}

// The width ImGui gives a button with this label ("##" and what follows are not drawn).
float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

// At the right end of the row; the fit leaves it room.
void disconnect_at_right_end(App& app) {
    const float right = ImGui::GetWindowContentRegionMax().x - button_width(DISCONNECT);
    if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
    ImGui::PushStyleColor(ImGuiCol_Button, DISCONNECT_FILL);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, DISCONNECT_HOVER);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, DISCONNECT_ACTIVE);
    ImGui::PushStyleColor(ImGuiCol_Text, WHITE);
    const bool clicked = ImGui::Button(DISCONNECT);
    ImGui::PopStyleColor(4);
    if (!clicked) return;
    // The host must not keep keys or buttons pressed after the session ends.
    release_all_input(app);
    send_command(app, ui_command::Disconnect{});
}

}  // namespace

void viewer_toolbar(App& app, const std::string& name, const std::string& platform) {
    const std::vector<BarButton> buttons = bar_buttons(app, platform);
    const TransferView transfer = transfer_view_of(transfer_copy(app));
    const std::string title = name + "  " + format_id(app.dialled);

    ToolbarWidths widths;
    widths.available = ImGui::GetContentRegionAvail().x;
    widths.spacing = ImGui::GetStyle().ItemSpacing.x;
    widths.dot = DOT_AREA;
    ImGui::PushFont(app.toolkit->fonts.strong);
    widths.name = ImGui::CalcTextSize(title.c_str()).x;
    ImGui::PopFont();
    widths.name_min = NAME_MIN;
    widths.separator = 1.0f;
    for (const BarButton& button : buttons) widths.buttons.push_back(button_width(button.label.c_str()));
    widths.more = button_width(MORE);
    std::tie(widths.transfer, widths.transfer_min) = transfer_widths(transfer);
    widths.disconnect = button_width(DISCONNECT);
    const ToolbarFit fit = fit_toolbar(widths);

    ImGui::AlignTextToFramePadding();
    accent_dot();
    ImGui::PushFont(app.toolkit->fonts.strong);
    clipped_label(title, fit.name);
    ImGui::PopFont();
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    inline_buttons(buttons, fit.buttons_shown);
    more_button(buttons, fit.buttons_shown);
    transfer_area(transfer, fit.transfer);
    disconnect_at_right_end(app);
}

}  // namespace nelvora::ui
