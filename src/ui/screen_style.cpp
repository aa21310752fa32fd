/*
 * Draws frames around any content by splitting the window's draw list into two channels.
 * begin_frame sends the content to the upper channel, indents it by the margin and narrows the
 * window's right edge. end_frame waits until the content's height is known, then paints the fill
 * and outline on the lower channel, merges the two and restores the saved edges. The two must be
 * paired on the same FrameScope within one window, in that order. The rest are small helpers:
 * scoped style pushes, the accent button, text and button widths, wrapped labels, Enter detection,
 * extra vertical space and rows that wrap.
 */
#include "ui/screen_style.h"

#include <cfloat>
#include <cmath>

#include <imgui_internal.h>  // the window's work rectangle, narrowed inside frames

#include "ui/word_wrap.h"

namespace nelvora::ui {

// For example, 10.3 * 32 = 329.6, which rounds to 330, and 330 / 32 gives 10.3125.
float round_to_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

void begin_frame(FrameScope& scope) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Channel 1 takes the content drawn from now on; channel 0 stays empty until end_frame paints
    // the fill there, and Merge puts channel 0 beneath channel 1.
    scope.splitter.Split(draw, 2);
    scope.splitter.SetCurrentChannel(draw, 1);
    scope.min = ImGui::GetCursorScreenPos();
    scope.width = ImGui::GetContentRegionAvail().x;

    // Narrow the right edge so widths, wrapping and right alignment inside see the inner width.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Both edges are saved so end_frame can put them back; ImGui's width queries read these
    // rectangles, so both are narrowed.
    scope.saved_work_right = window->WorkRect.Max.x;
    scope.saved_content_right = window->ContentRegionRect.Max.x;
    // The inner right edge is the frame's right side minus the margin: with min.x 100, width 400
    // and margin 10 it is 490.
    float right = scope.min.x + scope.width - scope.look.margin;
    window->WorkRect.Max.x = right;
    window->ContentRegionRect.Max.x = right;

    // Indent makes later lines inside the frame start at the inner left edge, not just the first;
    // the cursor then starts one margin in from the top-left corner.
    ImGui::Indent(scope.look.margin);
    ImGui::SetCursorScreenPos(ImVec2(scope.min.x + scope.look.margin, scope.min.y + scope.look.margin));
    // The group turns all the content into one item, so end_frame can read its bottom from
    // GetItemRectMax.
    ImGui::BeginGroup();
}

void end_frame(FrameScope& scope) {
    ImGui::EndGroup();
    float content_bottom = ImGui::GetItemRectMax().y;
    ImGui::Unindent(scope.look.margin);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->WorkRect.Max.x = scope.saved_work_right;
    window->ContentRegionRect.Max.x = scope.saved_content_right;

    // The frame spans the full width and reaches one margin below the content: a content bottom of
    // 300 with margin 10 gives 310.
    ImVec2 max(scope.min.x + scope.width, content_bottom + scope.look.margin);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    scope.splitter.SetCurrentChannel(draw, 0);
    draw->AddRectFilled(scope.min, max, scope.look.fill, scope.look.rounding);
    if (scope.look.stroke != 0) draw->AddRect(scope.min, max, scope.look.stroke, scope.look.rounding, 0, 1.0f);
    // Merge comes only after channel 0 is drawn on, so the fill lands under content that was drawn
    // earlier.
    scope.splitter.Merge(draw);

    // The whole frame becomes one item, so the next one follows after the usual spacing.
    ImGui::SetCursorScreenPos(scope.min);
    // The Dummy covers the whole frame from its corner, so layout resumes below it.
    ImGui::Dummy(ImVec2(max.x - scope.min.x, max.y - scope.min.y));
}

// Pushes one style var and two colours; the destructor pops exactly these counts, so anything
// pushed in between must be popped before it runs.
OutlinedInputs::OutlinedInputs() {
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(INPUT_OUTLINE));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
}

OutlinedInputs::~OutlinedInputs() {
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
}

// The hover and pressed shades are fixed values rather than derived from ACCENT; four colours and
// one font are popped right after the Button.
bool primary_button(const UiFonts& fonts, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(ACCENT));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.10f, 0.86f, 0.66f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.0f, 0.66f, 0.50f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(TEXT_ON_ACCENT));
    ImGui::PushFont(fonts.strong);
    bool clicked = ImGui::Button(text);
    ImGui::PopFont();
    ImGui::PopStyleColor(4);
    return clicked;
}

float text_width(ImFont* font, std::string_view text) {
    ImFont* used = font ? font : ImGui::GetFont();
    // A maximum width of FLT_MAX and a wrap width of 0 measure without wrapping, giving the widest
    // line's width.
    return used->CalcTextSizeA(used->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

float button_width(ImFont* font, std::string_view text) {
    // For example, a text width of 50 with FramePadding.x 4 gives 58.
    return text_width(font, text) + 2 * ImGui::GetStyle().FramePadding.x;
}

void label(ImFont* font, std::string_view text, const Rgb* colour, bool wrap) {
    ImGui::PushFont(font);
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(*colour));
    // The font is read after PushFont, so the wrap measurer and the drawing both use the font now
    // active, and the limit is the remaining content width.
    if (wrap) {
        ImFont* used = ImGui::GetFont();
        const std::string lines =
            wrap_at_blanks(text, ImGui::GetContentRegionAvail().x, [used](std::string_view piece) {
                return used->CalcTextSizeA(used->FontSize, FLT_MAX, 0.0f, piece.data(), piece.data() + piece.size()).x;
            });
        ImGui::TextUnformatted(lines.data(), lines.data() + lines.size());
    } else {
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
    }
    if (colour) ImGui::PopStyleColor();
    ImGui::PopFont();
}

bool enter_pressed() {
    // Passing false turns off key repeat, so holding Enter counts only on the frame it goes down.
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

void vertical_space(float height) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + height); }

void wrap_next(WrapRow& row, float item_width) {
    if (!row.first) {
        // The candidate position is the previous item's right edge plus spacing: with an edge at
        // 300, spacing 8 and an item 100 wide, 408 is past a right edge of 400, so the item starts
        // a new line.
        float next_x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
        float right = ImGui::GetWindowPos().x + ImGui::GetContentRegionMax().x;
        if (next_x + item_width <= right) ImGui::SameLine();
    }
    // The first item of a row never joins the line before it.
    row.first = false;
}

}  // namespace nelvora::ui
