// Covers the X screen with one window and flips its colour between red and blue, printing
// "flip n=<i> name=<red|blue> mono_ms=<CLOCK_MONOTONIC ms>" as each flip reaches the server.
// The gaps vary so the flips do not lock onto the capture's frame clock. With --patch <px> the
// window is a square of that side over the point a quarter into the screen (where the probe
// looks), above whatever else the screen shows.
// Usage: nelvora-colour-flip --count <n> --gap-ms <ms> [--patch <px>]

#include <time.h>

#include <cstdio>
#include <random>
#include <thread>

#include "main/command_line.h"

// Last: Xlib defines macros (Status, Bool) that our headers use as names.
#include <X11/Xlib.h>

namespace {

double mono_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nelvora;
    const Args args(argv + 1, argv + argc);
    const auto count = parse_u64(flag_value(args, "--count").value_or("20")).value_or(20);
    const auto gap = parse_u64(flag_value(args, "--gap-ms").value_or("400")).value_or(400);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the X display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int screen_width = DisplayWidth(display, screen), screen_height = DisplayHeight(display, screen);
    int x = 0, y = 0, width = screen_width, height = screen_height;
    if (auto side = flag_value(args, "--patch")) {
        const int px = int(parse_u64(*side).value_or(64));
        x = screen_width / 4 - px / 2, y = screen_height / 4 - px / 2, width = px, height = px;
    }
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    const Window window = XCreateWindow(display, RootWindow(display, screen), x, y, unsigned(width), unsigned(height),
                                        0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                        &attributes);
    XMapRaised(display, window);
    XSync(display, False);

    const unsigned long colours[2] = {0xff0000, 0x0000ff};  // TrueColor pixels
    const char* names[2] = {"red", "blue"};
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<unsigned> jitter(0, unsigned(gap / 2));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gap + jitter(random)));
        XSetWindowBackground(display, window, colours[i % 2]);
        XClearWindow(display, window);
        XSync(display, False);
        std::printf("flip n=%llu name=%s mono_ms=%.3f\n", (unsigned long long)i, names[i % 2], mono_ms());
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
