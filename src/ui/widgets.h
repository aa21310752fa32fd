#pragma once
// Small widgets Dear ImGui 1.86 lacks.

#include <imgui.h>

#include "ui/toolkit.h"

namespace nelvora::ui {

// A turning arc of the given diameter in the current line; keeps the window repainting.
void spinner(ToolkitContext& ctx, float size, ImU32 colour);

// A top-down column `width` points wide, centred in the available width. Returns the indent to
// hand back to end_centred_column.
float begin_centred_column(float width);
void end_centred_column(float indent);

}  // namespace nelvora::ui
