// Xlib converts every event read from the server through a per-type hook; wrapping the hook for
// ClientMessage lets us see XdndEnter/XdndLeave/XdndDrop before GLFW handles them, without
// taking events away from GLFW.

#include "ui/drag_hover.h"

#include <atomic>

#include <X11/Xlib.h>

#include <X11/Xlibint.h>

#include <GLFW/glfw3.h>

// From GLFW's native-access API; its header also pulls in Xrandr's, which we do not otherwise need.
extern "C" {
Display* glfwGetX11Display(void);
::Window glfwGetX11Window(GLFWwindow* window);
}

namespace nelvora::ui {

namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

struct DragWatch {
    Display* display = nullptr;
    ::Window window = 0;
    Atom enter = None, leave = None, drop = None, uri_list = None;
    WireToEvent previous = nullptr;
    std::atomic<bool> over{false};
};

DragWatch watch;

// XdndEnter lists up to three offered types inline; bit 0 of l[1] says there are more, which
// sit in a property we cannot read from inside the hook, so those count as offering files.
bool offers_files(const XClientMessageEvent& enter) {
    if (enter.data.l[1] & 1) return true;
    for (int i = 2; i <= 4; ++i) {
        if (static_cast<Atom>(enter.data.l[i]) == watch.uri_list) return true;
    }
    return false;
}

// Runs with the display locked: only comparisons, no Xlib calls.
Bool on_wire_event(Display* display, XEvent* event, xEvent* wire) {
    const Bool keep = watch.previous(display, event, wire);
    if (event->type != ClientMessage || event->xclient.window != watch.window) return keep;
    const Atom type = event->xclient.message_type;
    if (type == watch.enter) {
        watch.over = offers_files(event->xclient);
    } else if (type == watch.leave || type == watch.drop) {
        watch.over = false;
    }
    return keep;
}

}  // namespace

void watch_file_drags(Display* display, unsigned long window) {
    if (watch.display || !display) return;
    watch.display = display;
    watch.window = window;
    watch.enter = XInternAtom(display, "XdndEnter", False);
    watch.leave = XInternAtom(display, "XdndLeave", False);
    watch.drop = XInternAtom(display, "XdndDrop", False);
    watch.uri_list = XInternAtom(display, "text/uri-list", False);
    watch.previous = XESetWireToEvent(display, ClientMessage, on_wire_event);
}

void watch_current_window_file_drags() {
    if (watch.display) return;
    GLFWwindow* window = glfwGetCurrentContext();
    Display* display = glfwGetX11Display();  // null when GLFW does not run on X11
    if (window && display) watch_file_drags(display, glfwGetX11Window(window));
}

bool files_dragged_over() { return watch.over; }

}  // namespace nelvora::ui
