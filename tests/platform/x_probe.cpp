/*
 * Implements XProbe, an X client used by tests. It opens its own connection, maps a full-screen
 * window to receive key and button events, and reads pointer position, held keys and the keymap on
 * request. Each probe connection is added to a mutex-guarded set. A process-wide I/O error handler
 * uses that set to ignore a lost probe connection and hand any other connection to the handler
 * installed before it. The constructor waits until the window is mapped before returning.
 */
#include "x_probe.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <mutex>
#include <set>

namespace nelvora::testing {

namespace {

// Some tests stop the server under us: a probe's broken connection must not end the test program,
// and the injector's own handling must still be reached for its connection.
std::mutex probes_mutex;
std::set<Display*> probes;
XIOErrorHandler previous_io_handler = nullptr;

// A probe display stops here. Any other display goes to the earlier handler, or gets 0 when there
// was none.
int on_io_error(Display* display) {
    {
        std::lock_guard lock(probes_mutex);
        if (probes.count(display) != 0) return 0;
    }
    return previous_io_handler ? previous_io_handler(display) : 0;
}

void watch(Display* display) {
    // The global handler is installed once per process and remembers the previous one, so
    // connections other than probes keep their old handling.
    static std::once_flag installed;
    std::call_once(installed, [] { previous_io_handler = XSetIOErrorHandler(on_io_error); });
    std::lock_guard lock(probes_mutex);
    probes.insert(display);
    // For this connection only, Xlib's exit after an I/O error is replaced by an empty callback.
    XSetIOErrorExitHandler(display, [](Display*, void*) {}, nullptr);
}

}  // namespace

XProbe::XProbe(const std::string& name) {
    display_ = XOpenDisplay(name.c_str());
    if (!display_) return;
    watch(display_);
    const Window root = DefaultRootWindow(display_);
    const int screen = DefaultScreen(display_);
    // The window covers the whole default screen, so the pointer is always over it.
    window_ = XCreateSimpleWindow(display_, root, 0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen),
                                  0, 0, 0);
    XSelectInput(display_, window_,
                 StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask);
    XMapWindow(display_, window_);
    // Without a window manager focus follows the pointer, which is always over this window.
    XEvent event;
    // Waiting for MapNotify, which StructureNotifyMask selects, makes sure the window is mapped
    // before a test sends input to it.
    do {
        XNextEvent(display_, &event);
    } while (event.type != MapNotify);
}

XProbe::~XProbe() {
    if (!display_) return;
    XCloseDisplay(display_);
    std::lock_guard lock(probes_mutex);
    probes.erase(display_);
}

PointerState XProbe::pointer() {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    // Button1Mask to Button5Mask sit in bits 8 to 12 of the mask, so shifting right by 8 and
    // keeping 5 bits gives bit n-1 for button n.
    return {rx, ry, (mask >> 8) & 0x1F};
}

std::vector<unsigned> XProbe::keys_down() {
    char keys[32];
    XQueryKeymap(display_, keys);
    std::vector<unsigned> down;
    // The keymap holds 256 bits, one per keycode, low bit first within each byte. For example,
    // keycode 38 is bit 6 of byte 4. Scanning upward returns the codes in ascending order.
    for (unsigned keycode = 0; keycode < 256; ++keycode) {
        if ((keys[keycode / 8] >> (keycode % 8)) & 1) down.push_back(keycode);
    }
    return down;
}

unsigned long XProbe::keysym(unsigned keycode) {
    int per = 0;
    // Only the first keysym of the row is kept, the one with no modifier. It is copied out before
    // the array is freed.
    KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(keycode), 1, &per);
    if (!syms) return NoSymbol;
    const KeySym first = syms[0];
    XFree(syms);
    return first;
}

std::vector<XInputEvent> XProbe::events(std::size_t count, std::chrono::milliseconds wait) {
    std::vector<XInputEvent> out;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (out.size() < count) {
        // With nothing queued, the loop polls the connection's socket for at most the time left,
        // then loops back so XPending reads whatever arrived. A deadline already passed ends the
        // wait with the events gathered so far.
        if (XPending(display_) == 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
            continue;
        }
        XEvent event;
        XNextEvent(display_, &event);
        // Other event types, such as MapNotify or ConfigureNotify, are taken off the queue without
        // counting toward `count`.
        switch (event.type) {
            case KeyPress:
            case KeyRelease:
                out.push_back({true, event.type == KeyPress, event.xkey.keycode});
                break;
            case ButtonPress:
            case ButtonRelease:
                out.push_back({false, event.type == ButtonPress, event.xbutton.button});
                break;
            default:
                break;
        }
    }
    return out;
}

}  // namespace nelvora::testing
