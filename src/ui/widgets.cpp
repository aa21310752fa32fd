/*
 * Draws a spinner with the window draw list and brackets a centred group of fixed item width. The
 * begin and end calls must pair, and the end call takes the indent that begin returned.
 */
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace nelvora::ui {

void spinner(ToolkitContext& ctx, float size, ImU32 colour) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    // The 1.5-point inset keeps the 2.5-point stroke inside the square that Dummy reserved. The
    // arc spans 4.2 radians and turns 6 radians a second.
    float radius = size * 0.5f - 1.5f;
    ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
    float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, radius, start, start + 4.2f, 24);
    draw->PathStroke(colour, 0, 2.5f);
    ctx.animate = true;
}

float begin_centred_column(float width) {
    // With 300 points available and a width of 200, the indent is 50. A column wider than the
    // space gets 0, so Indent and Unindent are both skipped.
    float indent = std::max(0.0f, (ImGui::GetContentRegionAvail().x - width) * 0.5f);
    if (indent > 0) ImGui::Indent(indent);
    ImGui::BeginGroup();
    ImGui::PushItemWidth(width);
    return indent;
}

void end_centred_column(float indent) {
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    if (indent > 0) ImGui::Unindent(indent);
}

}  // namespace nelvora::ui
