// The window as a real process on a private Xvfb: what it draws, the keys it sends to a host,
// how it closes, that it rests while the remote screen does, and what it says without a display.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>

#include "e2e/e2e_setup.h"
#include "platform/xvfb_server.h"

using namespace nelvora::e2e;
using namespace std::chrono_literals;

namespace {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

constexpr Rgb PANEL{13, 16, 21};
constexpr Rgb ACCENT{0, 200, 150};
constexpr Rgb ROOT{0, 0, 0};

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    Rgb at(int x, int y) const {
        const unsigned char* p = &rgb[static_cast<std::size_t>((y * width + x) * 3)];
        return {p[0], p[1], p[2]};
    }
    int count(int x0, int y0, int x1, int y1, bool (*match)(Rgb)) const {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) n += match(at(x, y)) ? 1 : 0;
        }
        return n;
    }
};

// The whole screen, through xwd and ImageMagick as PPM. With NELVORA_E2E_SHOTS set, a PNG copy
// named `name` is kept there to look at.
std::optional<Screenshot> take_screenshot(const std::string& display, const std::string& dir, const std::string& name) {
    const std::string ppm = dir + "/shot.ppm";
    std::string command = "xwd -silent -root -display " + display + " | convert xwd:- ppm:" + ppm;
    if (std::system(command.c_str()) != 0) return std::nullopt;
    if (const char* keep = std::getenv("NELVORA_E2E_SHOTS")) {
        std::string png = "convert " + ppm + " png:" + std::string(keep) + "/" + name + ".png";
        (void)std::system(png.c_str());
    }
    std::ifstream in(ppm, std::ios::binary);
    // P6 header: four fields, with "#" comments (the conversion writes some) between them.
    std::vector<std::string> fields;
    while (fields.size() < 4 && in) {
        int c = in.peek();
        if (c == '#') {
            std::string comment;
            std::getline(in, comment);
        } else if (std::isspace(c)) {
            in.get();
        } else {
            std::string field;
            in >> field;
            fields.push_back(field);
        }
    }
    in.get();  // the one blank before the pixels
    if (fields.size() != 4 || fields[0] != "P6" || fields[3] != "255") return std::nullopt;
    Screenshot shot;
    shot.width = std::atoi(fields[1].c_str());
    shot.height = std::atoi(fields[2].c_str());
    if (shot.width <= 0 || shot.height <= 0) return std::nullopt;
    shot.rgb.resize(static_cast<std::size_t>(shot.width * shot.height * 3));
    in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
    if (!in) return std::nullopt;
    return shot;
}

// Takes screenshots until `good` accepts one or the time is up; the last one either way.
template <class Check>
std::optional<Screenshot> screenshot_until(const std::string& display, const std::string& dir, const std::string& name,
                                           Check good, std::chrono::seconds limit) {
    std::optional<Screenshot> shot;
    auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        shot = take_screenshot(display, dir, name);
        if (shot && good(*shot)) break;
        std::this_thread::sleep_for(300ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return shot;
}

// An X connection of the test's own, for finding, typing into and closing the window.
struct XClient {
    Display* display = nullptr;
    explicit XClient(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    ~XClient() {
        if (display) XCloseDisplay(display);
    }

    // The top-level window whose WM_CLASS instance is "nelvora".
    std::optional<Window> find_window() {
        Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XClassHint hint{};
            if (XGetClassHint(display, children[i], &hint)) {
                if (hint.res_name && std::string(hint.res_name) == "nelvora") found = children[i];
                if (hint.res_name) XFree(hint.res_name);
                if (hint.res_class) XFree(hint.res_class);
            }
        }
        if (children) XFree(children);
        return found;
    }

    std::string title(Window window) {
        char* name = nullptr;
        std::string text;
        if (XFetchName(display, window, &name) && name) text = name;
        if (name) XFree(name);
        return text;
    }

    // The window sees the pointer arrive before the button goes down, as with a hand on a mouse.
    void click(int px, int py) {
        XTestFakeMotionEvent(display, 0, px, py, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(300ms);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(100ms);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }

    void wheel_down(int px, int py, int notches) {
        XTestFakeMotionEvent(display, 0, px, py, CurrentTime);
        for (int i = 0; i < notches; ++i) {
            XTestFakeButtonEvent(display, 5, True, CurrentTime);
            XTestFakeButtonEvent(display, 5, False, CurrentTime);
        }
        XSync(display, False);
    }

    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down ? True : False, CurrentTime);
        XSync(display, False);
    }

    // What a window manager sends when the user clicks the close button.
    void ask_to_close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
    }
};

std::map<std::string, std::string> window_env(const TempDir& dir, const std::string& display) {
    auto env = private_env(dir.path());
    env["DISPLAY"] = display;
    env["LIBGL_ALWAYS_SOFTWARE"] = "1";  // llvmpipe: OpenGL 3.3 without a GPU
    return env;
}

// WCAG 2.1 contrast ratio of two sRGB colours.
double luminance(Rgb c) {
    auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}
double contrast(Rgb a, Rgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr Rgb FIELD{8, 10, 14};    // the fill of text fields and check boxes
constexpr Rgb HEADER{30, 35, 44};  // a closed section header

// An unticked check box on the panel: a run of field fill, 12 to 30 pixels wide, with the
// panel a few pixels off either side. Gives its outline and the panel beside it, taken on a
// row well below the rounded top corners.
struct BoxEdge {
    Rgb outline;
    Rgb outside;
};
std::optional<BoxEdge> unticked_box(const Screenshot& s, int width, int height) {
    for (int y = 0; y + 8 < height; ++y) {
        for (int x = 4; x < width - 4; ++x) {
            if (s.at(x, y) != FIELD || s.at(x - 1, y) == FIELD) continue;
            int end = x;
            while (end < width - 4 && s.at(end, y) == FIELD) ++end;
            if (end - x < 12 || end - x > 30 || s.at(x - 4, y) != PANEL || s.at(end + 3, y) != PANEL) continue;
            const int row = y + 8;
            int left = x;
            while (left > 4 && s.at(left - 1, row) == FIELD) --left;
            if (s.at(left, row) != FIELD || s.at(left - 4, row) != PANEL) continue;
            const Rgb a = s.at(left - 1, row), b = s.at(left - 2, row);
            return BoxEdge{luminance(a) > luminance(b) ? a : b, s.at(left - 4, row)};
        }
    }
    return std::nullopt;
}

// The first row with a wide run of the closed header's colour.
std::optional<int> header_row(const Screenshot& s, int width, int height) {
    for (int y = 0; y < height; ++y) {
        if (s.count(0, y, width, y + 1, [](Rgb c) { return c == HEADER; }) > width / 2) return y;
    }
    return std::nullopt;
}

bool is_disconnect_red(Rgb c) { return c.r > 150 && c.g < 100 && c.b < 100; }

bool is_panel(Rgb c) { return c == PANEL; }
bool is_accent(Rgb c) { return c == ACCENT; }
bool is_bright(Rgb c) { return c.r > 180 && c.g > 180 && c.b > 180; }

TEST(Window, WithoutADisplayItSaysSoAndExitsWithOne) {
    TempDir dir;
    const char* saved = std::getenv("DISPLAY");
    std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::unsetenv("DISPLAY");  // the child inherits the test's environment
    Process window({nelvora_bin()}, private_env(dir.path()));
    if (restore) ::setenv("DISPLAY", restore->c_str(), 1);
    EXPECT_EQ(window.wait_exit(20s), 1);
    EXPECT_EQ(window.err().rfind("could not open the window: ", 0), 0u) << window.err();
    EXPECT_NE(window.err().find("DISPLAY"), std::string::npos) << window.err();
}

TEST(Window, ShowsTheHomeScreenAndClosesCleanly) {
    nelvora::testing::XvfbServer xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << xvfb.error();
    TempDir dir;
    auto server = start_server(dir);
    ASSERT_GT(server.port, 0) << server.process->err();

    Process window({nelvora_bin(), "--server", ws_url(server.port)}, window_env(dir, xvfb.display()));
    ASSERT_TRUE(server.process->wait_line(R"(^registered \d+$)", 20s)) << window.err();

    // Once registered, the ID's large digits are drawn on the home screen.
    auto home_drawn = [](const Screenshot& s) { return s.count(0, 60, 440, 120, is_bright) > 400; };
    auto shot = screenshot_until(xvfb.display(), dir.path(), "home", home_drawn, 20s);
    ASSERT_TRUE(shot) << "no screenshot";
    ASSERT_GE(shot->width, 460);
    ASSERT_GE(shot->height, 660);
    EXPECT_TRUE(home_drawn(*shot)) << "no ID text";
    // The window is 440 × 640 at the top left, on the dark panel fill, with accent colour in it.
    EXPECT_GT(shot->count(0, 0, 440, 640, is_panel), 440 * 640 / 3);
    EXPECT_GT(shot->count(0, 0, 440, 640, is_accent), 100);
    EXPECT_EQ(shot->at(439, 639), PANEL);
    EXPECT_EQ(shot->at(440, 600), ROOT);
    EXPECT_EQ(shot->at(200, 640), ROOT);

    XClient x(xvfb.display());
    ASSERT_NE(x.display, nullptr);
    std::optional<Window> found = x.find_window();
    ASSERT_TRUE(found) << "no window with the application id";
    EXPECT_EQ(x.title(*found), "Nelvora");

    // Settings opened at the smallest and at a wide size: the unticked "Ask me before each
    // connection" box is outlined clearly against the panel and its own fill.
    const std::optional<int> settings = header_row(*shot, 440, 640);
    ASSERT_TRUE(settings) << "no Settings header";
    // The toolkit reads the pointer only while the window has the focus, which may come late.
    XSetInputFocus(x.display, *found, RevertToParent, CurrentTime);
    XSync(x.display, False);
    auto opened = [](const Screenshot& s) { return unticked_box(s, 440, 640).has_value(); };
    for (int attempt = 0; attempt < 5; ++attempt) {
        x.click(60, *settings + 6);
        auto open_shot = screenshot_until(xvfb.display(), dir.path(), "home-settings", opened, 3s);
        if (open_shot && opened(*open_shot)) break;
    }
    for (auto [w, h] : {std::pair{380, 480}, std::pair{1000, 700}}) {
        XResizeWindow(x.display, *found, static_cast<unsigned>(w), static_cast<unsigned>(h));
        XSync(x.display, False);
        x.wheel_down(w / 2, h / 2, 10);  // to the end of the settings
        const std::string name = "home-settings-" + std::to_string(w);
        auto box = [&](const Screenshot& s) { return unticked_box(s, w, h).has_value(); };
        auto settings_shot = screenshot_until(xvfb.display(), dir.path(), name, box, 10s);
        ASSERT_TRUE(settings_shot);
        auto edge = unticked_box(*settings_shot, w, h);
        ASSERT_TRUE(edge) << name << ": no unticked check box found";
        EXPECT_GE(contrast(edge->outline, edge->outside), 3.0) << name << ": outline against the panel";
        EXPECT_GE(contrast(edge->outline, FIELD), 3.0) << name << ": outline against the box's fill";
    }
    x.ask_to_close(*found);
    EXPECT_EQ(window.wait_exit(15s), 0) << window.err();
}

TEST(Window, ConnectsFromTheCommandLineAndSendsKeyPositionsOnly) {
    nelvora::testing::XvfbServer xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << xvfb.error();
    TempDir host_dir, viewer_dir;
    auto online = start_online_host(host_dir, host_dir.path());
    ASSERT_FALSE(online.id.empty()) << (online.host ? online.host->err() : "no server");
    Process& host = *online.host;
    const std::string id = online.id, password = online.password;

    // Typed with a dash and a blank: the window dials the digits.
    const std::string typed = id.substr(0, 3) + "-" + id.substr(3, 3) + " " + id.substr(6);
    Process window({nelvora_bin(), "--server", online.url, "--connect", typed, "--password", password},
                   window_env(viewer_dir, xvfb.display()));
    ASSERT_TRUE(host.wait_line(R"(^session: \d+ connected$)", 30s)) << window.err() << host.err();

    // The viewer widens the window to 1180 points; its tool bar spans it.
    auto widened = [](const Screenshot& s) { return s.at(1170, 5) != ROOT && s.at(1185, 5) == ROOT; };
    auto shot = screenshot_until(xvfb.display(), viewer_dir.path(), "viewer", widened, 20s);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(widened(*shot)) << "window not 1180 wide";

    XClient x(xvfb.display());
    ASSERT_NE(x.display, nullptr);
    std::optional<Window> found = x.find_window();
    ASSERT_TRUE(found);
    EXPECT_NE(x.title(*found).find(" - Nelvora"), std::string::npos) << x.title(*found);
    XSetInputFocus(x.display, *found, RevertToParent, CurrentTime);
    XSync(x.display, False);

    // The host drops input while its capture is still starting (slow under a sanitizer): the
    // keys go once the screen is shared.
    ASSERT_TRUE(host.wait_line(R"(^screen: sharing started )", 30s)) << host.err();
    x.key(XK_a, true);
    x.key(XK_a, false);
    EXPECT_TRUE(host.wait_line(R"(^INPUT .*"kd".*"KeyA")", 10s)) << window.err();
    EXPECT_TRUE(host.wait_line(R"(^INPUT .*"ku".*"KeyA")", 10s));

    // "!" is Shift and the key under 1.
    x.key(XK_Shift_L, true);
    x.key(XK_1, true);
    x.key(XK_1, false);
    x.key(XK_Shift_L, false);
    EXPECT_TRUE(host.wait_line(R"(^INPUT .*"kd".*"ShiftLeft")", 10s));
    EXPECT_TRUE(host.wait_line(R"(^INPUT .*"kd".*"Digit1")", 10s));
    EXPECT_TRUE(host.wait_line(R"(^INPUT .*"ku".*"Digit1")", 10s));
    EXPECT_TRUE(host.wait_line(R"(^INPUT .*"ku".*"ShiftLeft")", 10s));
    for (const std::string& line : host.lines()) {
        EXPECT_EQ(line.find(R"("t":"text")"), std::string::npos) << "text is never sent: " << line;
    }

    // From the smallest window up, Disconnect is drawn whole at the right end of the tool bar.
    for (int w : {380, 560, 1180}) {
        XResizeWindow(x.display, *found, static_cast<unsigned>(w), 480);
        XSync(x.display, False);
        auto whole = [w](const Screenshot& s) {
            return s.count(w - 110, 5, w - 6, 35, is_disconnect_red) > 1200 &&
                   s.count(w - 6, 0, std::min(w + 40, s.width), 40, is_disconnect_red) == 0;
        };
        auto sized = screenshot_until(xvfb.display(), viewer_dir.path(), "toolbar-" + std::to_string(w), whole, 10s);
        ASSERT_TRUE(sized);
        EXPECT_TRUE(whole(*sized)) << "Disconnect is not whole inside a window " << w << " wide";
    }

    // Closing the window mid-session ends the program normally; the host sees the session go.
    x.ask_to_close(*found);
    EXPECT_EQ(window.wait_exit(15s), 0) << window.err();
    EXPECT_TRUE(host.wait_line(R"(^session: \d+ disconnected$)", 20s)) << host.err();
}

// A drag source of the test's own: offers `paths` as text/uri-list, as a file manager would.
struct DragSource {
    XClient& x;
    Window target;
    Window source;
    std::string uri_list;

    DragSource(XClient& client, Window window, const std::vector<std::string>& paths)
        : x(client), target(window),
          source(XCreateSimpleWindow(client.display, DefaultRootWindow(client.display), 0, 0, 1, 1, 0, 0, 0)) {
        for (const std::string& path : paths) uri_list += "file://" + path + "\r\n";
    }
    Atom atom(const char* name) { return XInternAtom(x.display, name, False); }
    void send(const char* type, long l1, long l2, long l3, long l4) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(source);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(x.display, target, False, NoEventMask, &event);
        XSync(x.display, False);
    }
    // Enters the window (XDND version 5) and hovers at (px, py).
    void hover(int px, int py) {
        send("XdndEnter", 5L << 24, static_cast<long>(atom("text/uri-list")), 0, 0);
        send("XdndPosition", 0, (static_cast<long>(px) << 16) | py, CurrentTime,
             static_cast<long>(atom("XdndActionCopy")));
    }
    // Drops, then hands the paths over when the window asks for the selection.
    bool drop(std::chrono::seconds limit) {
        XSetSelectionOwner(x.display, atom("XdndSelection"), source, CurrentTime);
        send("XdndDrop", 0, CurrentTime, 0, 0);
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(x.display) > 0) {
                XEvent event;
                XNextEvent(x.display, &event);
                if (event.type != SelectionRequest) continue;
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XChangeProperty(x.display, request.requestor, request.property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uri_list.data()),
                                static_cast<int>(uri_list.size()));
                XEvent notify{};
                notify.xselection.type = SelectionNotify;
                notify.xselection.requestor = request.requestor;
                notify.xselection.selection = request.selection;
                notify.xselection.target = request.target;
                notify.xselection.property = request.property;
                notify.xselection.time = request.time;
                XSendEvent(x.display, request.requestor, False, NoEventMask, &notify);
                XSync(x.display, False);
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
};

// Every drawing into a window, as the X server sees it (Damage): each swap of the window's
// buffers lands on it, whether its pixels changed or not.
class DrawWatch {
public:
    DrawWatch(Display* display, Window window) : display_(display) {
        int error_base = 0;
        if (!XDamageQueryExtension(display_, &event_base_, &error_base)) return;
        damage_ = XDamageCreate(display_, window, XDamageReportNonEmpty);
        XSync(display_, False);
    }
    ~DrawWatch() {
        if (damage_ != 0) XDamageDestroy(display_, damage_);
    }
    DrawWatch(const DrawWatch&) = delete;
    DrawWatch& operator=(const DrawWatch&) = delete;

    bool ok() const { return damage_ != 0; }

    // Drawings within `span` from now; each is cleared as it is seen, so the next one reports.
    int count_for(std::chrono::milliseconds span) {
        int drawn = 0;
        const auto end = std::chrono::steady_clock::now() + span;
        while (wait_event(end)) ++drawn;
        return drawn;
    }
    // Waits up to `limit` for `quiet` without a drawing.
    bool wait_quiet(std::chrono::milliseconds quiet, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (count_for(quiet) == 0) return true;
        }
        return false;
    }

private:
    // Whether a drawing was reported before `end`.
    bool wait_event(std::chrono::steady_clock::time_point end) {
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type != event_base_ + XDamageNotify) continue;
                XDamageSubtract(display_, damage_, None, None);
                XFlush(display_);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            (void)::poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    Display* display_;
    int event_base_ = 0;
    Damage damage_ = 0;
};

bool is_orange(Rgb c) { return c.r > 200 && c.g > 80 && c.g < 180 && c.b < 70; }
bool is_blue(Rgb c) { return c.b > 200 && c.r < 70 && c.g < 110; }

TEST(Window, RestsWhileTheRemoteScreenIsStillAndWakesForAChange) {
    nelvora::testing::XvfbServer remote_screen, local_screen;
    ASSERT_FALSE(remote_screen.display().empty()) << remote_screen.error();
    ASSERT_FALSE(local_screen.display().empty()) << local_screen.error();
    TempDir dir, viewer_dir;

    // The host shares a real screen with one plain window over it, then nothing changes.
    XClient remote(remote_screen.display());
    ASSERT_NE(remote.display, nullptr);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xff8000;
    const Window cover = XCreateWindow(remote.display, DefaultRootWindow(remote.display), 0, 0, 1280, 720, 0,
                                       CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                       &attributes);
    XMapRaised(remote.display, cover);
    XSync(remote.display, False);

    Server server = start_server(dir);
    ASSERT_GT(server.port, 0) << server.process->err();
    auto host_env = private_env(dir.path() + "/host");
    host_env["DISPLAY"] = remote_screen.display();
    Process host({nelvora_bin(), "--headless", "--server", ws_url(server.port)}, host_env);
    auto ready = host.wait_line(R"(^ready: id=(\d+) password=(\S+)$)", 20s);
    ASSERT_TRUE(ready) << host.err();
    Process window({nelvora_bin(), "--server", ws_url(server.port), "--connect", (*ready)[1], "--password", (*ready)[2]},
                   window_env(viewer_dir, local_screen.display()));
    ASSERT_TRUE(host.wait_line(R"(^session: \d+ connected$)", 30s)) << window.err() << host.err();

    auto shows = [](bool (*colour)(Rgb)) {
        return [colour](const Screenshot& s) { return s.count(100, 150, 1000, 450, colour) > 900 * 300 / 2; };
    };
    auto shot = screenshot_until(local_screen.display(), viewer_dir.path(), "still-remote", shows(is_orange), 30s);
    ASSERT_TRUE(shot && shows(is_orange)(*shot)) << "no remote picture";

    XClient local(local_screen.display());
    ASSERT_NE(local.display, nullptr);
    std::optional<Window> found = local.find_window();
    ASSERT_TRUE(found);
    auto watch = std::make_unique<DrawWatch>(local.display, *found);  // gone before the window is
    DrawWatch& draws = *watch;
    ASSERT_TRUE(draws.ok()) << "no Damage extension";

    // Once the host's last frames are in, nothing is drawn at all.
    ASSERT_TRUE(draws.wait_quiet(1500ms, 30s)) << "the window never stopped drawing";
    EXPECT_EQ(draws.count_for(3s), 0) << "the window draws while nothing changes";

    // A change on the remote screen is drawn without anything else to wake the window.
    XSetWindowBackground(remote.display, cover, 0x0040ff);
    XClearWindow(remote.display, cover);
    XSync(remote.display, False);
    EXPECT_GT(draws.count_for(1s), 0) << "the change was not drawn";
    shot = screenshot_until(local_screen.display(), viewer_dir.path(), "still-remote-changed", shows(is_blue), 10s);
    EXPECT_TRUE(shot && shows(is_blue)(*shot)) << "the window does not show the change";

    watch.reset();
    local.ask_to_close(*found);
    EXPECT_EQ(window.wait_exit(15s), 0) << window.err();
}

bool is_black(Rgb c) { return c == ROOT; }
bool is_saturated(Rgb c) {
    int high = std::max({c.r, c.g, c.b}), low = std::min({c.r, c.g, c.b});
    return high > 180 && low < 60;
}

// Accent-coloured text: thin strokes are blended with what lies under them.
bool near_accent(Rgb c) { return c.r < 60 && c.g > 110 && c.b > 80 && c.g > c.b; }

// The viewer opens at 1180 × 740, taller than the test screen; the test sets this size instead.
constexpr int VIEWER_W = 1000;
constexpr int VIEWER_H = 700;

// A row of the window that is black from edge to edge.
bool black_row(const Screenshot& s, int y) { return s.count(0, y, VIEWER_W, y + 1, is_black) == VIEWER_W; }

// The "x" and "y" numbers of an INPUT line.
std::pair<double, double> fractions(const std::string& line) {
    auto number_after = [&](const std::string& key) {
        std::size_t at = line.find("\"" + key + "\":");
        return at == std::string::npos ? -1.0 : std::atof(line.c_str() + at + key.size() + 3);
    };
    return {number_after("x"), number_after("y")};
}

TEST(Window, ViewerShowsTheMovingRemotePictureAndSendsPointerAndFiles) {
    nelvora::testing::XvfbServer xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << xvfb.error();
    TempDir host_dir, viewer_dir, payload;
    auto online = start_online_host(host_dir, host_dir.path());
    ASSERT_FALSE(online.id.empty()) << (online.host ? online.host->err() : "no server");
    Process& host = *online.host;
    Process window({nelvora_bin(), "--server", online.url, "--connect", online.id, "--password", online.password},
                   window_env(viewer_dir, xvfb.display()));
    ASSERT_TRUE(host.wait_line(R"(^session: \d+ connected$)", 30s)) << window.err() << host.err();

    XClient x(xvfb.display());
    ASSERT_NE(x.display, nullptr);
    std::optional<Window> found = x.find_window();
    ASSERT_TRUE(found);
    auto widened = [](const Screenshot& s) { return s.at(1170, 5) != ROOT; };
    ASSERT_TRUE(screenshot_until(xvfb.display(), viewer_dir.path(), "viewer-widened", widened, 20s));
    XResizeWindow(x.display, *found, VIEWER_W, VIEWER_H);  // no window manager: applies at once
    XSync(x.display, False);

    // The test picture's colour bars fill the panel below the tool bar, refitted to the new size:
    // Disconnect has moved to the new right end, and a bar lies under the picture.
    auto picture_shown = [](const Screenshot& s) {
        return s.at(VIEWER_W + 10, 5) == ROOT && s.count(VIEWER_W - 40, 10, VIEWER_W, 30, is_disconnect_red) > 100 &&
               black_row(s, VIEWER_H - 3) && s.count(0, 150, VIEWER_W, 450, is_saturated) > VIEWER_W * 300 / 3;
    };
    auto shot = screenshot_until(xvfb.display(), viewer_dir.path(), "viewer-picture", picture_shown, 30s);
    ASSERT_TRUE(shot);
    ASSERT_GE(shot->height, VIEWER_H);
    ASSERT_TRUE(picture_shown(*shot)) << "no remote picture";

    // Letterboxed: black bars of equal height between the tool bar and the picture and below it.
    int toolbar = 0;
    while (toolbar < 200 && shot->at(VIEWER_W / 2, toolbar) != ROOT) ++toolbar;
    ASSERT_GT(toolbar, 20);
    int top = toolbar, bottom = VIEWER_H;
    while (top < VIEWER_H && black_row(*shot, top)) ++top;
    while (bottom > top && black_row(*shot, bottom - 1)) --bottom;
    EXPECT_GT(top - toolbar, 5) << "no bar above the picture";
    EXPECT_LE(std::abs((top - toolbar) - (VIEWER_H - bottom)), 1) << "bars " << top - toolbar << " and " << VIEWER_H - bottom;
    // The 16:9 test picture, as wide as the window.
    EXPECT_NEAR(bottom - top, VIEWER_W * 9.0 / 16, 2.0);

    // It moves.
    std::this_thread::sleep_for(1s);
    auto later = take_screenshot(xvfb.display(), viewer_dir.path(), "viewer-later");
    ASSERT_TRUE(later);
    std::size_t changed = 0;
    for (int y = top; y < bottom; y += 4) {
        for (int x = 0; x < VIEWER_W; x += 4) changed += shot->at(x, y) == later->at(x, y) ? 0 : 1;
    }
    EXPECT_GT(changed, 1000u) << "the picture did not change";

    // Pointer over the picture's centre: a secondary click and a wheel notch, in picture fractions.
    const int centre_x = VIEWER_W / 2, centre_y = (top + bottom) / 2;
    XTestFakeMotionEvent(x.display, 0, centre_x, centre_y, CurrentTime);
    XSync(x.display, False);
    std::this_thread::sleep_for(300ms);
    XTestFakeButtonEvent(x.display, 3, True, CurrentTime);
    XTestFakeButtonEvent(x.display, 3, False, CurrentTime);
    XTestFakeButtonEvent(x.display, 4, True, CurrentTime);  // one notch up
    XTestFakeButtonEvent(x.display, 4, False, CurrentTime);
    XSync(x.display, False);
    auto down = host.wait_line(R"(^INPUT \{"t":"md","b":2,.*)", 10s);
    ASSERT_TRUE(down) << window.err();
    auto [fx, fy] = fractions((*down)[0]);
    EXPECT_NEAR(fx, 0.5, 0.003);
    EXPECT_NEAR(fy, 0.5, 0.003);
    EXPECT_TRUE(host.wait_line(R"(^INPUT \{"t":"mu","b":2,.*)", 10s));
    EXPECT_TRUE(host.wait_line(R"(^INPUT \{"t":"wh","dx":-0\.0,"dy":-1\.0\}$)", 10s));

    // Files dragged over the window shade the picture and show the drop text; dropped, they go
    // to the host's inbox and the tool bar reports it.
    std::filesystem::create_directories(payload.path() + "/folder");
    std::ofstream(payload.path() + "/notes.txt") << "dropped on the viewer\n";
    std::ofstream(payload.path() + "/folder/inner.txt") << "inside\n";
    DragSource drag(x, *found, {payload.path() + "/notes.txt", payload.path() + "/folder"});
    const std::size_t lines_before_drag = host.lines().size();
    drag.hover(centre_x + 150, centre_y + 40);  // the drag's position must not move the host's pointer
    auto shaded = [&](const Screenshot& s) {
        return s.count(0, 150, VIEWER_W, centre_y - 30, is_saturated) == 0 &&
               s.count(centre_x - 200, centre_y - 20, centre_x + 200, centre_y + 20, is_accent) > 50;
    };
    auto hover_shot = screenshot_until(xvfb.display(), viewer_dir.path(), "viewer-drag", shaded, 10s);
    ASSERT_TRUE(hover_shot);
    EXPECT_TRUE(shaded(*hover_shot)) << "no drop overlay";
    ASSERT_TRUE(drag.drop(10s)) << "the window never asked for the dropped paths";

    const std::filesystem::path inbox = host_dir.path() + "/inbox";
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline && !std::filesystem::exists(inbox / "folder" / "inner.txt")) {
        std::this_thread::sleep_for(100ms);
    }
    std::ifstream received(inbox / "notes.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(received), {}), "dropped on the viewer\n");
    EXPECT_TRUE(std::filesystem::exists(inbox / "folder" / "inner.txt"));
    // The finished transfer's note, in the accent colour, where the drop hint was; the shade is gone.
    auto noted = [](const Screenshot& s) {
        return s.count(440, 5, 880, 35, near_accent) > 50 && s.count(0, 150, VIEWER_W, 450, is_saturated) > 0;
    };
    auto note_shot = screenshot_until(xvfb.display(), viewer_dir.path(), "viewer-sent", noted, 10s);
    ASSERT_TRUE(note_shot);
    EXPECT_TRUE(noted(*note_shot)) << "no transfer note";
    const std::vector<std::string> lines = host.lines();
    for (std::size_t i = lines_before_drag; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find(R"("t":"mm")"), std::string::npos) << "pointer input during a drag: " << lines[i];
    }

    // Keys typed and Disconnect clicked straight after: every key reaches the host, in order,
    // before its session ends.
    XSetInputFocus(x.display, *found, RevertToParent, CurrentTime);
    XSync(x.display, False);
    std::vector<std::string> typed;
    for (const auto& [sym, code] : {std::pair{XK_q, "KeyQ"}, {XK_w, "KeyW"}, {XK_e, "KeyE"}, {XK_r, "KeyR"},
                                    {XK_t, "KeyT"}, {XK_y, "KeyY"}}) {
        x.key(sym, true);
        x.key(sym, false);
        typed.push_back(std::string(R"(INPUT {"t":"kd","code":")") + code + R"("})");
        typed.push_back(std::string(R"(INPUT {"t":"ku","code":")") + code + R"("})");
    }
    x.click(VIEWER_W - 20, 20);
    ASSERT_TRUE(host.wait_line(R"(^session: \d+ disconnected$)", 20s)) << window.err();
    // The only keys of this session; the input task prints them, maybe after the session's line.
    EXPECT_EQ(host.lines_starting(R"(INPUT {"t":"k)", typed.size(), 5s), typed);
}
}  // namespace
