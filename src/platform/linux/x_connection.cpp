/*
 * Opens Xlib connections whose failures are reported to their owner instead of ending the process.
 * Process-wide Xlib handlers are installed once and look the display up in our_displays. For one
 * of ours they store the first protocol error code, for take_protocol_error to read and reset, or
 * return quietly from an I/O error; any other display goes to the handler that was there before. A
 * lost connection also sets the caller's flag through a per-display exit handler. close_display
 * drops the display from the map after closing it.
 */
#include "platform/linux/x_connection.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace nelvora::x11 {

namespace {

// Connections of ours and the first protocol error seen on each; others keep the handlers they had.
std::mutex our_displays_mutex;
// Value 0 means no error is held.
std::map<Display*, int> our_displays;
XIOErrorHandler previous_io_handler = nullptr;
XErrorHandler previous_error_handler = nullptr;

int on_io_error(Display* display) {
    {
        std::lock_guard lock(our_displays_mutex);
        // For our display, returning lets Xlib go on to the exit handler set in open_display,
        // which marks the connection lost.
        if (our_displays.count(display) != 0) return 0;
    }
    return previous_io_handler ? previous_io_handler(display) : 0;
}

int on_protocol_error(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(our_displays_mutex);
        auto it = our_displays.find(display);
        if (it != our_displays.end()) {
            // Only the first error is kept: with codes 2 then 8 arriving, 2 stays until taken.
            if (it->second == 0) it->second = event->error_code;
            return 0;
        }
    }
    return previous_error_handler ? previous_error_handler(display, event) : 0;
}

void on_connection_lost(Display*, void* lost_flag) { *static_cast<bool*>(lost_flag) = true; }

}  // namespace

std::string display_name() {
    const char* name = std::getenv("DISPLAY");
    return name ? name : "";
}

Result<Display*> open_display(bool* lost) {
    // The window's own connection lives on another thread.
    XInitThreads();
    const std::string name = display_name();
    if (name.empty()) return Error("no X display (DISPLAY is not set)");
    // Xlib reads DISPLAY itself here; the name checked above serves the messages.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return Error("cannot open X display \"" + name + "\"");
    static std::once_flag installed;
    // Installed once across all connections, so the saved handlers are those in place before our
    // first open, never our own.
    std::call_once(installed, [] {
        previous_io_handler = XSetIOErrorHandler(on_io_error);
        previous_error_handler = XSetErrorHandler(on_protocol_error);
    });
    {
        std::lock_guard lock(our_displays_mutex);
        our_displays[display] = 0;
    }
    // The flag is written on loss, so it must live as long as the connection.
    XSetIOErrorExitHandler(display, on_connection_lost, lost);
    return display;
}

void close_display(Display* display) {
    XCloseDisplay(display);
    std::lock_guard lock(our_displays_mutex);
    our_displays.erase(display);
}

int take_protocol_error(Display* display) {
    std::lock_guard lock(our_displays_mutex);
    auto it = our_displays.find(display);
    if (it == our_displays.end()) return 0;
    const int code = it->second;
    // Reset, so the next call reports only errors that come later.
    it->second = 0;
    return code;
}

}  // namespace nelvora::x11
