#pragma once
// Whether files are being dragged over the window. GLFW 3.3 reports only the drop, so the X
// drag-and-drop (XDND) messages addressed to the window are watched as Xlib reads them.

// Xlib's Display, declared here so its macros stay out of the screens.
struct _XDisplay;

namespace nelvora::ui {

// Starts watching `window` on `display`; once per process (later calls are ignored). Call on the
// thread that owns the display, outside any Xlib callback.
void watch_file_drags(_XDisplay* display, unsigned long window);  // an X Window id

// Watches the window whose GL context is current, when GLFW runs on X11.
void watch_current_window_file_drags();

// True from a drag entering the window offering file paths until it leaves or drops.
bool files_dragged_over();

}  // namespace nelvora::ui
