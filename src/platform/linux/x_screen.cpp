#include "platform/linux/x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/x_connection.h"

namespace nelvora::x11 {

namespace {

// Pictures in flight at once: one being read, the rest queued or in the converter. More are
// never needed, since each is let go once converted.
constexpr std::size_t MAX_PICTURES = 4;

// An eventfd that ends waits; released pictures ring it from the threads that free them.
struct Bell {
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ~Bell() {
        if (fd >= 0) ::close(fd);
    }
    void ring() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
    }
    void clear() const {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto got = ::read(fd, &count, sizeof count);
    }
};

// One shared-memory image. The server lets go of it when the screen drops it; the memory goes
// when the last picture made from it does.
struct Segment {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    std::atomic<bool> held{false};
    std::shared_ptr<Bell> bell;

    ~Segment() {
        if (info.shmaddr) shmdt(info.shmaddr);
        if (image) {
            image->data = nullptr;  // shared memory, not Xlib's
            image->obdata = nullptr;  // points at `info`
            XDestroyImage(image);
        }
    }
};

struct PointerImage {
    int width = 0;
    int height = 0;
    int xhot = 0;
    int yhot = 0;
    std::vector<std::uint32_t> argb;  // premultiplied
};

std::uint8_t blend(std::uint32_t source, std::uint8_t below, std::uint32_t alpha) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, source + below * (255 - alpha) / 255));
}

// Draws the pointer image with its hot spot at (x, y), clipped to the picture.
void draw_pointer(const PointerImage& pointer, int x, int y, std::uint8_t* pixels, int width, int height, int stride) {
    const int left = x - pointer.xhot;
    const int top = y - pointer.yhot;
    for (int row = std::max(0, -top); row < pointer.height && top + row < height; ++row) {
        std::uint8_t* line = pixels + static_cast<std::ptrdiff_t>(top + row) * stride;
        for (int col = std::max(0, -left); col < pointer.width && left + col < width; ++col) {
            const std::uint32_t p = pointer.argb[static_cast<std::size_t>(row) * pointer.width + col];
            const std::uint32_t alpha = p >> 24;
            if (alpha == 0) continue;
            std::uint8_t* out = line + static_cast<std::ptrdiff_t>(left + col) * 4;  // B, G, R, x
            out[0] = blend(p & 0xff, out[0], alpha);
            out[1] = blend((p >> 8) & 0xff, out[1], alpha);
            out[2] = blend((p >> 16) & 0xff, out[2], alpha);
        }
    }
}

}  // namespace

struct XScreen::State {
    Display* display = nullptr;
    bool lost = false;
    Window root = 0;
    int width = 0;
    int height = 0;
    int damage_event = 0;
    int fixes_event = 0;
    int xi_opcode = 0;
    Damage damage = 0;
    std::shared_ptr<Bell> bell = std::make_shared<Bell>();
    std::vector<std::shared_ptr<Segment>> segments;
    PointerImage pointer;
    bool pointer_stale = true;

    ~State() {
        if (!display) return;
        if (!lost) {
            drop_segments();
            if (damage) XDamageDestroy(display, damage);
        }
        close_display(display);
    }

    bool usable() const { return display && !lost; }

    void drop_segments() {
        if (usable()) {
            for (const auto& segment : segments) XShmDetach(display, &segment->info);
            XSync(display, False);
        }
        segments.clear();
    }

    Result<std::shared_ptr<Segment>> make_segment() {
        auto segment = std::make_shared<Segment>();
        segment->bell = bell;
        const int screen = DefaultScreen(display);
        segment->image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                                         ZPixmap, nullptr, &segment->info, width, height);
        if (!segment->image) return Error("cannot make a shared-memory image");
        XImage* image = segment->image;
        if (image->bits_per_pixel != 32 || image->red_mask != 0xff0000 || image->green_mask != 0xff00 ||
            image->blue_mask != 0xff || image->byte_order != LSBFirst) {
            return Error("the screen's pixel format is not 32-bit BGRx");
        }
        const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * image->height;
        segment->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (segment->info.shmid < 0) return Error("cannot make a shared-memory segment");
        void* address = shmat(segment->info.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(segment->info.shmid, IPC_RMID, nullptr);
            return Error("cannot map a shared-memory segment");
        }
        segment->info.shmaddr = image->data = static_cast<char*>(address);
        segment->info.readOnly = False;
        XShmAttach(display, &segment->info);
        XSync(display, False);
        // Gone once both sides let go, whatever happens to either.
        shmctl(segment->info.shmid, IPC_RMID, nullptr);
        if (take_protocol_error(display) != 0 || lost) return Error("the X server cannot share memory with us");
        return segment;
    }

    void fetch_pointer() {
        pointer_stale = false;
        XFixesCursorImage* cursor = XFixesGetCursorImage(display);
        if (!cursor) {
            pointer = {};
            return;
        }
        pointer.width = cursor->width;
        pointer.height = cursor->height;
        pointer.xhot = cursor->xhot;
        pointer.yhot = cursor->yhot;
        pointer.argb.resize(static_cast<std::size_t>(cursor->width) * cursor->height);
        // Xlib hands each 32-bit pixel over in an unsigned long.
        for (std::size_t i = 0; i < pointer.argb.size(); ++i) pointer.argb[i] = static_cast<std::uint32_t>(cursor->pixels[i]);
        XFree(cursor);
    }
};

Result<XScreen> XScreen::open() {
    auto state = std::make_unique<State>();
    auto display = open_display(&state->lost);
    if (!display) return display.error();
    Display* d = state->display = *display;
    const std::string name = display_name();
    int damage_error = 0, fixes_error = 0, xi_event = 0, xi_error = 0;
    if (!XDamageQueryExtension(d, &state->damage_event, &damage_error)) {
        return Error("X display \"" + name + "\" has no DAMAGE extension");
    }
    int fixes_major = 0, fixes_minor = 0;
    if (!XFixesQueryExtension(d, &state->fixes_event, &fixes_error) ||
        !XFixesQueryVersion(d, &fixes_major, &fixes_minor) || fixes_major < 2) {
        return Error("X display \"" + name + "\" has no XFIXES extension of version 2 or later");
    }
    if (!XShmQueryExtension(d)) return Error("X display \"" + name + "\" has no MIT-SHM extension");
    int xi_major = 2, xi_minor = 0;
    if (!XQueryExtension(d, "XInputExtension", &state->xi_opcode, &xi_event, &xi_error) ||
        XIQueryVersion(d, &xi_major, &xi_minor) != Success) {
        return Error("X display \"" + name + "\" has no XInput extension of version 2 or later");
    }
    if (state->bell->fd < 0) return Error("cannot make an event file descriptor");

    const int screen = DefaultScreen(d);
    state->root = RootWindow(d, screen);
    state->width = DisplayWidth(d, screen);
    state->height = DisplayHeight(d, screen);
    // One event when the screen goes from unchanged to changed; take_changes re-arms it.
    state->damage = XDamageCreate(d, state->root, XDamageReportNonEmpty);
    XFixesSelectCursorInput(d, state->root, XFixesDisplayCursorNotifyMask);
    XSelectInput(d, state->root, StructureNotifyMask);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(d, state->root, &mask, 1);
    XSync(d, False);
    if (take_protocol_error(d) != 0) return Error("X display \"" + name + "\" refused to report changes");
    auto first = state->make_segment();
    if (!first) return first.error();
    state->segments.push_back(std::move(*first));
    return XScreen(std::move(state));
}

XScreen::XScreen(std::unique_ptr<State> state) : state_(std::move(state)) {}
XScreen::XScreen(XScreen&&) noexcept = default;
XScreen& XScreen::operator=(XScreen&&) noexcept = default;
XScreen::~XScreen() = default;

int XScreen::width() const { return state_->width; }
int XScreen::height() const { return state_->height; }
bool XScreen::lost() const { return state_->lost; }

void XScreen::wait(std::optional<std::chrono::nanoseconds> timeout) {
    if (!state_->usable()) return;
    XFlush(state_->display);
    pollfd fds[2] = {{ConnectionNumber(state_->display), POLLIN, 0}, {state_->bell->fd, POLLIN, 0}};
    timespec span{};
    if (timeout) {
        const auto ns = std::max<std::chrono::nanoseconds::rep>(0, timeout->count());
        span.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        span.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    while (ppoll(fds, 2, timeout ? &span : nullptr, nullptr) < 0 && errno == EINTR) {
    }
    if (fds[1].revents & POLLIN) state_->bell->clear();
}

void XScreen::wake() { state_->bell->ring(); }

ScreenChanges XScreen::take_changes() {
    ScreenChanges changes;
    State& s = *state_;
    if (!s.usable()) return changes;
    while (s.usable() && XPending(s.display) > 0) {
        XEvent event;
        XNextEvent(s.display, &event);
        if (event.type == s.damage_event + XDamageNotify) {
            changes.screen = true;
        } else if (event.type == s.fixes_event + XFixesCursorNotify) {
            s.pointer_stale = true;
            changes.pointer = true;
        } else if (event.type == GenericEvent && event.xcookie.extension == s.xi_opcode) {
            changes.pointer = true;
        } else if (event.type == ConfigureNotify && event.xconfigure.window == s.root) {
            if (event.xconfigure.width != s.width || event.xconfigure.height != s.height) {
                s.width = event.xconfigure.width;
                s.height = event.xconfigure.height;
                s.drop_segments();
                changes.resized = true;
            }
        }
    }
    // Empties the damage, so the next drawing reports again.
    if (changes.screen && s.usable()) XDamageSubtract(s.display, s.damage, 0, 0);
    if (s.usable()) XFlush(s.display);
    return changes;
}

bool XScreen::can_grab() const {
    const auto& segments = state_->segments;
    return segments.size() < MAX_PICTURES ||
           std::any_of(segments.begin(), segments.end(), [](const auto& s) { return !s->held.load(); });
}

Result<ScreenPicture> XScreen::grab() {
    State& s = *state_;
    if (!s.usable()) return Error("the X display went away");
    std::shared_ptr<Segment> segment;
    for (const auto& candidate : s.segments) {
        if (!candidate->held.load()) {
            segment = candidate;
            break;
        }
    }
    if (!segment) {
        if (s.segments.size() >= MAX_PICTURES) return Error("every picture is still in use");
        auto made = s.make_segment();
        if (!made) return made.error();
        segment = *made;
        s.segments.push_back(segment);
    }
    XImage* image = segment->image;
    if (!XShmGetImage(s.display, s.root, image, 0, 0, AllPlanes) || take_protocol_error(s.display) != 0) {
        if (s.lost) return Error("the X display went away");
        return Error("cannot read the screen");
    }
    if (s.pointer_stale) s.fetch_pointer();
    Window root_return = 0, child = 0;
    int x = 0, y = 0, window_x = 0, window_y = 0;
    unsigned buttons = 0;
    if (XQueryPointer(s.display, s.root, &root_return, &child, &x, &y, &window_x, &window_y, &buttons)) {
        draw_pointer(s.pointer, x, y, reinterpret_cast<std::uint8_t*>(image->data), image->width, image->height,
                     image->bytes_per_line);
    }
    segment->held = true;
    ScreenPicture picture;
    picture.hold = std::shared_ptr<void>(segment.get(), [segment](void*) {
        segment->held = false;
        segment->bell->ring();
    });
    picture.pixels = reinterpret_cast<std::uint8_t*>(image->data);
    picture.width = image->width;
    picture.height = image->height;
    picture.stride = image->bytes_per_line;
    picture.size = static_cast<std::size_t>(image->bytes_per_line) * image->height;
    return picture;
}

}  // namespace nelvora::x11
