/*
 * Drives a test X server over its own connection. The constructor covers the screen with one
 * raised override-redirect window, and later calls draw on that window or warp the pointer on the
 * root. Each drawing or warping call ends in XSync, so the server has handled the request before
 * it returns; the silent warp only flushes. read copies the root back row by row.
 */
#include "screen_painter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

#include <cstring>

namespace nelvora::testing {

ScreenPainter::ScreenPainter(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    // A failed open leaves display_ null, which ok() reports, and no window is made.
    if (!display_) return;
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    // Override-redirect keeps a window manager from placing or reparenting the window, so it stays
    // at 0,0 over the whole screen.
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display_, screen);
    attributes.do_not_propagate_mask = PointerMotionMask;
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                            DisplayHeight(display_, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel | CWDontPropagate, &attributes);
    // Raised to the top and synced, so the window is mapped before the constructor returns.
    XMapRaised(display_, window_);
    XSync(display_, False);
}

ScreenPainter::~ScreenPainter() {
    if (display_) XCloseDisplay(display_);
}

void ScreenPainter::flip() {
    // The first flip turns red_ true, so the colours go red, blue, red; the value is used as the
    // pixel directly.
    red_ = !red_;
    XSetWindowBackground(display_, window_, red_ ? 0xff0000 : 0x0000ff);
    XClearWindow(display_, window_);
    XSync(display_, False);
}

void ScreenPainter::fill(int x, int y, int width, int height, std::uint32_t rgb) {
    // A fresh GC per call, freed before the sync, so no drawing state carries over between boxes.
    GC gc = XCreateGC(display_, window_, 0, nullptr);
    XSetForeground(display_, gc, rgb);
    XFillRectangle(display_, window_, gc, x, y, unsigned(width), unsigned(height));
    XFreeGC(display_, gc);
    XSync(display_, False);
}

void ScreenPainter::warp_pointer(int x, int y, Warp how) {
    const Window root = RootWindow(display_, DefaultScreen(display_));
    if (how == Warp::answered_xi2) {
        int pointer = 0;
        // XIWarpPointer needs a device id; the client pointer of this connection is the one moved.
        XIGetClientPointer(display_, None, &pointer);
        XIWarpPointer(display_, pointer, None, root, 0, 0, 0, 0, x, y);
    } else {
        XWarpPointer(display_, None, root, 0, 0, 0, 0, x, y);
    }
    if (how == Warp::silent) {
        // Only sends the queued request; nothing waits for the server, which may not have warped
        // yet on return.
        XFlush(display_);
    } else {
        XSync(display_, False);
    }
}

void ScreenPainter::let_motion_through() {
    XSetWindowAttributes attributes{};
    attributes.do_not_propagate_mask = 0;
    XChangeWindowAttributes(display_, window_, CWDontPropagate, &attributes);
    XSync(display_, False);
}

std::vector<std::uint8_t> ScreenPainter::read(int& width, int& height) {
    const int screen = DefaultScreen(display_);
    width = DisplayWidth(display_, screen);
    height = DisplayHeight(display_, screen);
    XImage* image = XGetImage(display_, RootWindow(display_, screen), 0, 0, unsigned(width), unsigned(height),
                              AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<std::uint8_t> pixels;
    // Only 32-bit pixels are copied; any other depth returns an empty vector.
    if (image->bits_per_pixel == 32) {
        pixels.resize(std::size_t(width) * std::size_t(height) * 4);
        for (int row = 0; row < height; ++row) {
            // Rows are copied one at a time because bytes_per_line may exceed width * 4; at width
            // 1280 each row copies 5120 bytes and drops any padding.
            std::memcpy(pixels.data() + std::size_t(row) * std::size_t(width) * 4,
                        image->data + std::ptrdiff_t(row) * image->bytes_per_line, std::size_t(width) * 4);
        }
    }
    XDestroyImage(image);
    return pixels;
}

}  // namespace nelvora::testing
