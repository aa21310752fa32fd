#include "screen_painter.h"

#include <X11/Xlib.h>

namespace nelvora::testing {

ScreenPainter::ScreenPainter(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) return;
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display_, screen);
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                            DisplayHeight(display_, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, window_);
    XSync(display_, False);
}

ScreenPainter::~ScreenPainter() {
    if (display_) XCloseDisplay(display_);
}

void ScreenPainter::flip() {
    red_ = !red_;
    XSetWindowBackground(display_, window_, red_ ? 0xff0000 : 0x0000ff);
    XClearWindow(display_, window_);
    XSync(display_, False);
}

}  // namespace nelvora::testing
