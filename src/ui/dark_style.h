#pragma once
// The window's dark theme and spacing.

struct ImGuiStyle;

namespace nelvora::ui {

// ImGui's dark colours with the window's fills, selection and accent; item spacing 8 × 8,
// button padding 12 × 6.
void apply_dark_style(ImGuiStyle& style);

}  // namespace nelvora::ui
