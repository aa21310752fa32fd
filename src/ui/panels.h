#pragma once
// Whole-window panels: undecorated ImGui windows that tile the window. Every begin_* is matched by
// end_panel(), whatever it returned.

namespace nelvora::ui {

// A panel across the top, one row of widgets high. Returns its height, to pass to the central panel.
float begin_top_panel(const char* id);

// The window below `top` points. `frame` false: no margin and no fill (the remote picture).
// `scroll` gives it a vertical scroll bar when the content is taller.
void begin_central_panel(const char* id, float top, bool frame, bool scroll);

void end_panel();

}  // namespace nelvora::ui
