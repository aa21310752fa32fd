#pragma once
// The screen shown while connected: a tool bar over the remote picture. `draw_viewer` (app.h)
// lays out the two panels and calls these.

#include <string>

#include "ui/app.h"

namespace nelvora::ui {

// One row: the remote's name and ID, special keys, full screen, transfer progress, Disconnect.
void viewer_toolbar(App& app, const std::string& name, const std::string& platform);

// The remote picture fitted to the current window's whole content area, with the pointer, wheel,
// focus and drop input over it.
void viewer_panel(App& app);

}  // namespace nelvora::ui
