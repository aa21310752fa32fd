// The viewer's tool bar: one row, left to right, with Disconnect pinned to the right end.

#include <mutex>
#include <optional>

#include <imgui.h>
#include <imgui_internal.h>  // the vertical separator

#include "core/overloaded.h"
#include "ui/tool_bar_items.h"
#include "ui/viewer_screen.h"

namespace nelvora::ui {

namespace {

constexpr float DOT_AREA = 10.0f;
constexpr float DOT_RADIUS = 4.0f;
constexpr float PROGRESS_WIDTH = 140.0f;
constexpr const char* DISCONNECT = "Disconnect";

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

void special_key_buttons(App& app, const std::string& platform) {
    for (const SpecialKey& key : special_keys(platform)) {
        const bool clicked = ImGui::Button(key.label);
        if (key.hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", key.hover);
        ImGui::SameLine();
        if (!clicked) continue;
        std::visit(Overloaded{
                       [&](const PeerMsg::Act& act) { send_command(app, ui_command::Input{act}); },
                       [&](const std::vector<std::string>& codes) { send_key_combo(app, codes); },
                   },
                   key.press);
    }
}

void fullscreen_button(App& app) {
    if (!ImGui::Button(fullscreen_label(app.fullscreen))) return;
    app.fullscreen = !app.fullscreen;
    app.toolkit->send(viewport_command::Fullscreen{app.fullscreen});
}

void transfer_area(App& app) {
    std::optional<TransferStatus> transfer;
    if (app.engine.viewer) {
        std::lock_guard guard(app.engine.viewer->transfer_lock);
        transfer = app.engine.viewer->transfer;
    }
    std::visit(Overloaded{
                   [](const transfer_view::Hint&) {
                       ImGui::TextColored(GREY, "Drop files or folders here to send them");
                   },
                   [](const transfer_view::Progress& progress) {
                       ImGui::ProgressBar(progress.fill, ImVec2(PROGRESS_WIDTH, 0), progress.text.c_str());
                   },
                   [](const transfer_view::Note& note) {
                       ImGui::PushStyleColor(ImGuiCol_Text, note.failed ? ImVec4(RED) : ImVec4(ACCENT));
                       ImGui::TextUnformatted(note.text.c_str());
                       ImGui::PopStyleColor();
                   },
               },
               transfer_view_of(transfer));
}

// Right-aligned in what is left of the row; never over the items before it.
void disconnect_at_right_end(App& app) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = ImGui::CalcTextSize(DISCONNECT).x + style.FramePadding.x * 2;
    ImGui::SameLine();
    const float right = ImGui::GetWindowContentRegionMax().x - width;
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
    ImGui::AlignTextToFramePadding();
    accent_dot();

    ImGui::PushFont(app.toolkit->fonts.strong);
    ImGui::TextUnformatted((name + "  " + format_id(app.dialled)).c_str());
    ImGui::PopFont();
    ImGui::SameLine();

    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();

    special_key_buttons(app, platform);
    fullscreen_button(app);
    ImGui::SameLine();
    transfer_area(app);
    disconnect_at_right_end(app);
}

}  // namespace nelvora::ui
