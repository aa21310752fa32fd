#include "ui/drag_hover.h"

#include <gtest/gtest.h>

#include "platform/xvfb_server.h"

// Last: its macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xlib.h>

namespace nelvora::ui {
namespace {

struct XdndStep {
    const char* message;     // XDND message name
    bool to_watched_window;  // or to a second window of the same client
    long more_types;         // bit 0 of l[1] on XdndEnter
    const char* type;        // the first inline type on XdndEnter
    bool expect_over;
};

// The watch is per process, so one test walks a whole sequence of drags.
TEST(DragHover, FollowsXdndMessagesAddressedToTheWindow) {
    testing::XvfbServer xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << xvfb.error();
    Display* display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    const ::Window root = DefaultRootWindow(display);
    const ::Window window = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    const ::Window other = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    watch_file_drags(display, window);
    EXPECT_FALSE(files_dragged_over());

    const XdndStep steps[] = {
        {"XdndEnter", true, 0, "text/uri-list", true},
        {"XdndPosition", true, 0, nullptr, true},
        {"XdndLeave", true, 0, nullptr, false},
        {"XdndEnter", true, 0, "text/plain", false},  // dragging text, not files
        {"XdndLeave", true, 0, nullptr, false},
        {"XdndEnter", true, 1, "text/plain", true},  // more types than fit inline
        {"XdndDrop", true, 0, nullptr, false},
        {"XdndEnter", false, 0, "text/uri-list", false},  // someone else's window
    };
    for (const XdndStep& step : steps) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = step.to_watched_window ? window : other;
        event.xclient.message_type = XInternAtom(display, step.message, False);
        event.xclient.format = 32;
        event.xclient.data.l[1] = step.more_types;
        if (step.type) event.xclient.data.l[2] = static_cast<long>(XInternAtom(display, step.type, False));
        // With no event mask the server hands the message to the window's creator: us.
        XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
        XSync(display, False);
        while (XPending(display) > 0) XNextEvent(display, &event);
        EXPECT_EQ(files_dragged_over(), step.expect_over) << step.message << " " << (step.type ? step.type : "");
    }
    XCloseDisplay(display);
}

}  // namespace
}  // namespace nelvora::ui
