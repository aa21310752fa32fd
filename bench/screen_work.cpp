// What the bench's hosts share, on the X screen of DISPLAY, and how close a viewer's picture is
// to it. One window over the whole screen:
//   --text --cps n --seconds s   a terminal's worth of text ("filled"), 3 s later (--quiet-ms q: q ms)
//                                ("typing-started") n characters typed a second for s seconds; prints
//                                "typing-stopped" and keeps the window until SIGTERM
//   --motion --fps n             stripes moving over the whole screen n times a second, until SIGTERM
//   --psnr <frame file>          the PSNR of a viewer's dumped RGBA frame against the screen now,
//                                the pointer drawn in as the host shares it:
//                                "psnr db=<dB> width=<w> height=<h>"; with --save-screen <file>
//                                the screen is written there in the same form, for a look
// Times are CLOCK_MONOTONIC milliseconds.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main/command_line.h"

// Last: Xlib defines macros (Status, Bool) that our headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace {

std::atomic<bool> stop{false};
void on_stop(int) { stop = true; }

double mono_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Screen {
    Display* display = nullptr;
    int screen = 0;
    int width = 0;
    int height = 0;
    Window window = 0;
    GC gc = nullptr;

    bool open_window() {
        display = XOpenDisplay(nullptr);
        if (!display) return false;
        screen = DefaultScreen(display);
        width = DisplayWidth(display, screen);
        height = DisplayHeight(display, screen);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(display, screen);
        window = XCreateWindow(display, RootWindow(display, screen), 0, 0, unsigned(width), unsigned(height), 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                               &attributes);
        XMapRaised(display, window);
        gc = XCreateGC(display, window, 0, nullptr);
        XSync(display, False);
        return true;
    }
};

void hold_until_stopped() {
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

int type_text(double cps, double seconds, long quiet_ms) {
    Screen s;
    if (!s.open_window()) return 1;
    XFontStruct* font = XLoadQueryFont(s.display, "fixed");
    if (font) XSetFont(s.display, s.gc, font->fid);
    const int line_height = font ? font->ascent + font->descent : 13;
    const int char_width = font ? font->max_bounds.width : 6;
    XSetForeground(s.display, s.gc, 0xd0d0d0);
    // A terminal full of text: varied lines, as a shell's output would be.
    const std::string words = "the quick brown fox jumps over a lazy dog 0123456789 ls -la /usr/lib make check ";
    const int rows = s.height / line_height - 2;
    const int columns = s.width / char_width - 1;
    for (int row = 0; row < rows; ++row) {
        std::string text;
        for (int i = 0; int(text.size()) < columns; ++i) text += words[(row * 7 + i) % words.size()];
        text.resize(std::size_t(columns - (row * 13) % 30));
        XDrawString(s.display, s.window, s.gc, 2, (row + 1) * line_height, text.c_str(), int(text.size()));
    }
    XSync(s.display, False);
    std::printf("filled mono_ms=%.3f\n", mono_ms());
    std::fflush(stdout);
    // Typed into a screen that has been still for a while, as a terminal's usually is.
    std::this_thread::sleep_for(std::chrono::milliseconds(quiet_ms));
    std::printf("typing-started mono_ms=%.3f\n", mono_ms());
    std::fflush(stdout);
    const int count = int(cps * seconds);
    if (count == 0) hold_until_stopped();
    const int y = (rows + 1) * line_height;
    for (int i = 0; i < count && !stop; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(long(1e6 / cps)));  // count > 0: cps > 0
        const char c = words[std::size_t(i) % words.size()];
        XDrawString(s.display, s.window, s.gc, 2 + (i % columns) * char_width, y, &c, 1);
        XSync(s.display, False);
    }
    std::printf("typing-stopped mono_ms=%.3f\n", mono_ms());
    std::fflush(stdout);
    hold_until_stopped();
    XCloseDisplay(s.display);
    return 0;
}

int move_stripes(double fps) {
    Screen s;
    if (!s.open_window()) return 1;
    const int stripe = 40;
    const auto period = std::chrono::microseconds(long(1e6 / fps));
    auto next = std::chrono::steady_clock::now();
    for (long frame = 0; !stop; ++frame) {
        const int offset = int(frame * 8 % (2 * stripe));
        for (int x = -2 * stripe; x < s.width; x += 2 * stripe) {
            XSetForeground(s.display, s.gc, 0x2060c0 + unsigned(frame % 64) * 0x020000);
            XFillRectangle(s.display, s.window, s.gc, x + offset, 0, stripe, unsigned(s.height));
            XSetForeground(s.display, s.gc, 0xe0e0e0);
            XFillRectangle(s.display, s.window, s.gc, x + offset + stripe, 0, stripe, unsigned(s.height));
        }
        XSync(s.display, False);
        next += period;  // on a steady beat, whatever the drawing took
        std::this_thread::sleep_until(next);
    }
    XCloseDisplay(s.display);
    return 0;
}

// The pointer over the screen image as the host draws it (premultiplied ARGB over the pixels).
void draw_pointer(Display* display, XImage* image) {
    XFixesCursorImage* cursor = XFixesGetCursorImage(display);
    if (!cursor) return;
    for (int row = 0; row < cursor->height; ++row) {
        for (int col = 0; col < cursor->width; ++col) {
            const int x = cursor->x - cursor->xhot + col, y = cursor->y - cursor->yhot + row;
            if (x < 0 || y < 0 || x >= image->width || y >= image->height) continue;
            const auto p = std::uint32_t(cursor->pixels[std::size_t(row) * cursor->width + col]);
            const std::uint32_t alpha = p >> 24;
            if (alpha == 0) continue;
            const unsigned long below = XGetPixel(image, x, y);
            unsigned long out = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const std::uint32_t under = (below >> shift) & 0xff;
                out |= std::min<unsigned long>(255, ((p >> shift) & 0xff) + under * (255 - alpha) / 255) << shift;
            }
            XPutPixel(image, x, y, out);
        }
    }
    XFree(cursor);
}

int psnr(const std::string& frame_file, const std::optional<std::string>& save_screen) {
    std::ifstream in(frame_file, std::ios::binary);
    long width = 0, height = 0;
    if (!(in >> width >> height) || in.get() != '\n' || width <= 0 || height <= 0) {
        std::fprintf(stderr, "unreadable frame file %s\n", frame_file.c_str());
        return 1;
    }
    std::vector<unsigned char> rgba(std::size_t(width * height * 4));
    if (!in.read(reinterpret_cast<char*>(rgba.data()), std::streamsize(rgba.size()))) return 1;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const int screen = DefaultScreen(display);
    if (DisplayWidth(display, screen) != width || DisplayHeight(display, screen) != height) {
        std::fprintf(stderr, "frame %ldx%ld, screen %dx%d\n", width, height, DisplayWidth(display, screen),
                     DisplayHeight(display, screen));
        return 1;
    }
    XImage* image = XGetImage(display, RootWindow(display, screen), 0, 0, unsigned(width), unsigned(height), AllPlanes,
                              ZPixmap);
    if (!image) return 1;
    draw_pointer(display, image);
    std::ofstream saved;
    if (save_screen) {
        saved.open(*save_screen, std::ios::binary);
        saved << width << ' ' << height << '\n';
    }
    double squares = 0;
    for (long y = 0; y < height; ++y) {
        for (long x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, int(x), int(y));
            const unsigned char* seen = &rgba[std::size_t((y * width + x) * 4)];
            const double dr = double((pixel >> 16) & 0xff) - seen[0];
            const double dg = double((pixel >> 8) & 0xff) - seen[1];
            const double db = double(pixel & 0xff) - seen[2];
            squares += dr * dr + dg * dg + db * db;
            if (save_screen) {
                const char rgba_out[4] = {char((pixel >> 16) & 0xff), char((pixel >> 8) & 0xff), char(pixel & 0xff), char(255)};
                saved.write(rgba_out, 4);
            }
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    const double mse = squares / double(width * height * 3);
    std::printf("psnr db=%.2f width=%ld height=%ld\n", mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0, width,
                height);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nelvora;
    const Args args(argv + 1, argv + argc);
    std::signal(SIGTERM, on_stop);
    std::signal(SIGINT, on_stop);
    if (auto file = flag_value(args, "--psnr")) return psnr(*file, flag_value(args, "--save-screen"));
    if (has_flag(args, "--text")) {
        const double cps = double(parse_u64(flag_value(args, "--cps").value_or("5")).value_or(5));
        const double seconds = double(parse_u64(flag_value(args, "--seconds").value_or("6")).value_or(6));
        const auto quiet_ms = long(parse_u64(flag_value(args, "--quiet-ms").value_or("3000")).value_or(3000));
        return type_text(cps, seconds, quiet_ms);
    }
    if (has_flag(args, "--motion")) {
        return move_stripes(double(parse_u64(flag_value(args, "--fps").value_or("30")).value_or(30)));
    }
    std::fprintf(stderr, "usage: nelvora-screen-work --text [--cps n] [--seconds s] | --motion [--fps n] | --psnr file\n");
    return 2;
}
