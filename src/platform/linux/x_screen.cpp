/*
 * Keeps a shared-memory copy of the X root window and tells the caller which rows of it changed.
 * open checks the extensions and subscribes to damage, cursor, root motion, raw motion and
 * configure events. It then makes the shared segment and marks every row unread. take_changes
 * drains events into ScreenChanges and turns damage into unread rows; refresh reads those rows
 * into the copy in joined runs and adds the rows the pointer left or entered. draw_pointer blends
 * the pointer in and erase_pointer undoes it; refresh erases first, so reads never land under a
 * drawn pointer.
 */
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
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/warp_watch.h"
#include "platform/linux/x_connection.h"

namespace nelvora::x11 {

namespace {

// Changed runs closer than this are read as one: a request costs more than the rows between.
constexpr int READ_GAP = 16;

// An eventfd that ends waits.
struct Bell {
    // Non-blocking, so clear() on an unrung bell returns at once.
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ~Bell() {
        if (fd >= 0) ::close(fd);
    }
    // Adds one to the counter; several rings before a wait leave one readable state.
    void ring() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
    }
    // An eventfd read returns the whole count and resets it, so one read clears any number of
    // rings.
    void clear() const {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto got = ::read(fd, &count, sizeof count);
    }
};

// The shared-memory image the screen is copied into.
struct Segment {
    XShmSegmentInfo info{};
    XImage* image = nullptr;

    ~Segment() {
        if (info.shmaddr) shmdt(info.shmaddr);
        if (image) {
            image->data = nullptr;  // shared memory, not Xlib's
            image->obdata = nullptr;  // points at `info`
            XDestroyImage(image);
        }
    }
};

// The cursor as XFixes gives it: width times height pixels row by row, with the hotspot at (xhot,
// yhot) inside the image.
struct PointerImage {
    int width = 0;
    int height = 0;
    int xhot = 0;
    int yhot = 0;
    std::vector<std::uint32_t> argb;  // premultiplied
};

// Where the pointer's image lies on the screen, clipped to it; empty when it is not there.
struct Place {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // Also empty when clipping leaves no width or height, as for a pointer wholly off the screen.
    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const Place&) const = default;
};

// Source-over for a premultiplied source: the source channel plus the share of the pixel below
// that shows through. E.g. source 100, below 200, alpha 128: 100 + 200*127/255 = 100 + 99 = 199.
// The min keeps the sum within 255.
std::uint8_t blend(std::uint32_t source, std::uint8_t below, std::uint32_t alpha) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, source + below * (255 - alpha) / 255));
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
    XserverRegion parts = 0;  // the damage as taken from the server
    // Shared so a waker may outlive the screen and still ring an open descriptor.
    std::shared_ptr<Bell> bell = std::make_shared<Bell>();
    std::unique_ptr<WarpWatch> warps;  // none when the server cannot record
    std::unique_ptr<Segment> mirror;
    RowSpans unread;  // rows drawn on since the last read
    PointerImage pointer;
    bool pointer_stale = true;  // its image
    int pointer_x = 0;
    int pointer_y = 0;
    bool pointer_shown = false;
    Place pointer_place;       // at the last refresh
    // Saved row by row at the clipped place's width, for erase_pointer to copy back.
    std::vector<std::uint8_t> under_pointer;  // the copy's pixels while the pointer is drawn
    bool pointer_drawn = false;

    // After a loss nothing is sent to the server, and the warp watch is told first so it does not
    // free its recording on the dead connection.
    ~State() {
        if (!display) return;
        if (warps && lost) warps->control_lost();
        warps.reset();
        if (!lost) {
            drop_mirror();
            if (parts) XFixesDestroyRegion(display, parts);
            if (damage) XDamageDestroy(display, damage);
        }
        close_display(display);
    }

    bool usable() const { return display && !lost; }

    void drop_mirror() {
        // The server detaches and the sync waits for it, before ~Segment unmaps the memory;
        // pointer_drawn is cleared since the drawn copy goes away.
        if (mirror && usable()) {
            XShmDetach(display, &mirror->info);
            XSync(display, False);
        }
        mirror.reset();
        pointer_drawn = false;
    }

    Result<Unit> make_mirror() {
        auto segment = std::make_unique<Segment>();
        const int screen = DefaultScreen(display);
        segment->image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                                         ZPixmap, nullptr, &segment->info, width, height);
        if (!segment->image) return Error("cannot make a shared-memory image");
        XImage* image = segment->image;
        // The reads and the pointer blending assume four bytes per pixel in B, G, R, x order; any
        // other format is refused, not converted.
        if (image->bits_per_pixel != 32 || image->red_mask != 0xff0000 || image->green_mask != 0xff00 ||
            image->blue_mask != 0xff || image->byte_order != LSBFirst) {
            return Error("the screen's pixel format is not 32-bit BGRx");
        }
        // Sized from bytes_per_line, which may exceed width times four.
        const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * image->height;
        segment->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (segment->info.shmid < 0) return Error("cannot make a shared-memory segment");
        void* address = shmat(segment->info.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            // Not yet attached anywhere, so the segment is removed at once.
            shmctl(segment->info.shmid, IPC_RMID, nullptr);
            return Error("cannot map a shared-memory segment");
        }
        segment->info.shmaddr = image->data = static_cast<char*>(address);
        segment->info.readOnly = False;
        XShmAttach(display, &segment->info);
        XSync(display, False);
        // Gone once both sides let go, whatever happens to either.
        shmctl(segment->info.shmid, IPC_RMID, nullptr);
        // The XSync above has made any attach error arrive by now.
        if (take_protocol_error(display) != 0 || lost) return Error("the X server cannot share memory with us");
        mirror = std::move(segment);
        return ok_status();
    }

    // Reads rows [top, bottom) straight into their place in the copy: the request carries the
    // offset of the image's data from the segment's start.
    Result<Unit> read_rows(int top, int bottom) {
        XImage* image = mirror->image;
        char* const start = image->data;
        const int full_height = image->height;
        // E.g. top 100 with bytes_per_line 7680: data moves 768000 bytes on and the height becomes
        // the span's, so the server writes the rows into their place. Both fields are restored
        // before anything else reads the image.
        image->data = start + static_cast<std::ptrdiff_t>(top) * image->bytes_per_line;
        image->height = bottom - top;
        const Bool read = XShmGetImage(display, root, image, 0, top, AllPlanes);
        image->data = start;
        image->height = full_height;
        if (!read || take_protocol_error(display) != 0) {
            if (lost) return Error("the X display went away");
            return Error("cannot read the screen");
        }
        return ok_status();
    }

    // Moving the whole damage into parts empties it, which re-arms the NonEmpty report.
    void take_damage() {
        XDamageSubtract(display, damage, None, parts);
        int count = 0;
        XRectangle* rects = XFixesFetchRegion(display, parts, &count);
        for (int i = 0; i < count; ++i) {
            // Each rectangle's rows are clipped to the screen: y -5 with height 20 adds rows [0,
            // 15).
            unread.add(std::max(0, int(rects[i].y)), std::min(height, int(rects[i].y) + int(rects[i].height)));
        }
        if (rects) XFree(rects);
    }

    void fetch_pointer() {
        // Cleared before fetching, so a failed fetch is not retried until the next cursor notice.
        pointer_stale = false;
        XFixesCursorImage* cursor = XFixesGetCursorImage(display);
        if (!cursor) {
            // An empty image makes place_pointer return an empty place, so nothing is drawn.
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

    Place place_pointer() const {
        if (!pointer_shown || pointer.argb.empty()) return {};
        // E.g. pointer at (5, 3), hotspot (8, 8), 24 by 24 image: left -3 and top -5, clipped to
        // columns [0, 21) and rows [0, 19).
        const int left = pointer_x - pointer.xhot, top = pointer_y - pointer.yhot;
        Place place{std::max(0, left), std::max(0, top), std::min(width, left + pointer.width),
                    std::min(height, top + pointer.height)};
        return place.empty() ? Place{} : place;
    }

    // Not shown when the pointer is on another screen.
    void query_pointer() {
        Window root_return = 0, child = 0;
        int window_x = 0, window_y = 0;
        unsigned buttons = 0;
        // The call also fills pointer_x and pointer_y with root coordinates.
        pointer_shown =
            XQueryPointer(display, root, &root_return, &child, &pointer_x, &pointer_y, &window_x, &window_y, &buttons);
    }

    // Where the pointer is now; the rows of its old and new places when it moved or changed.
    // Asked every time: whatever else changed, a warp may have come with it.
    void find_pointer(RowSpans& changed) {
        // A new cursor image counts even at an unchanged place, since the pixels it covers differ.
        const bool restyled = pointer_stale;
        if (pointer_stale) fetch_pointer();
        query_pointer();
        const Place place = place_pointer();
        if (place == pointer_place && !restyled) return;
        // Both the old and the new place are reported: the old rows must lose the pointer, the new
        // ones gain it.
        changed.add(pointer_place.top, pointer_place.bottom);
        changed.add(place.top, place.bottom);
        pointer_place = place;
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
    // The requested version, 2.0, goes in; the server answers with what it supports, and a failure
    // means no XInput 2.
    int xi_major = 2, xi_minor = 0;
    if (!XQueryExtension(d, "XInputExtension", &state->xi_opcode, &xi_event, &xi_error) ||
        XIQueryVersion(d, &xi_major, &xi_minor) != Success) {
        return Error("X display \"" + name + "\" has no XInput extension of version 2 or later");
    }
    // The eventfd is made in Bell's member initializer, so its failure can only be seen here.
    if (state->bell->fd < 0) return Error("cannot make an event file descriptor");

    const int screen = DefaultScreen(d);
    state->root = RootWindow(d, screen);
    state->width = DisplayWidth(d, screen);
    state->height = DisplayHeight(d, screen);
    // One event when the screen goes from unchanged to changed; take_changes empties the damage
    // into `parts`, which re-arms it.
    state->damage = XDamageCreate(d, state->root, XDamageReportNonEmpty);
    state->parts = XFixesCreateRegion(d, nullptr, 0);
    // Each cursor change marks the pointer image stale in take_changes.
    XFixesSelectCursorInput(d, state->root, XFixesDisplayCursorNotifyMask);
    // Core motion on the root reaches every client that asks, beside the others: a warp over a
    // window that does not take its motion comes to us, and the server's writing it passes on
    // what it recorded of warps elsewhere.
    XSelectInput(d, state->root, StructureNotifyMask | PointerMotionMask);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    // Raw motion from every master device, reported on the root whatever window the pointer is
    // over.
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(d, state->root, &mask, 1);
    // One sync, so take_protocol_error catches a refusal of any request above.
    XSync(d, False);
    if (take_protocol_error(d) != 0) return Error("X display \"" + name + "\" refused to report changes");
    if (Result<Unit> made = state->make_mirror(); !made) return made.error();
    // A server that cannot record (one without XTest, as they are turned off together): a warp
    // shows only when check_pointer asks.
    if (auto warps = WarpWatch::start(d, state->xi_opcode)) state->warps = std::move(*warps);
    // Every row starts unread, so the first refresh reads the whole screen.
    state->unread.add(0, state->height);
    return XScreen(std::move(state));
}

XScreen::XScreen(std::unique_ptr<State> state) : state_(std::move(state)) {}
XScreen::XScreen(XScreen&&) noexcept = default;
XScreen& XScreen::operator=(XScreen&&) noexcept = default;
XScreen::~XScreen() = default;

int XScreen::width() const { return state_->width; }
int XScreen::height() const { return state_->height; }

void XScreen::wait(std::optional<std::chrono::nanoseconds> timeout) {
    if (!state_->usable()) return;
    // Requests still in Xlib's buffer would get no answer while this thread sleeps.
    XFlush(state_->display);
    // poll ignores a negative descriptor, so a missing or lost recording connection drops out.
    const int warps_fd = state_->warps ? state_->warps->fd() : -1;  // -1: left out
    pollfd fds[3] = {{ConnectionNumber(state_->display), POLLIN, 0}, {state_->bell->fd, POLLIN, 0}, {warps_fd, POLLIN, 0}};
    timespec span{};
    if (timeout) {
        // A negative timeout counts as zero; 1.5 s splits into 1 s and 500000000 ns.
        const auto ns = std::max<std::chrono::nanoseconds::rep>(0, timeout->count());
        span.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        span.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    // A signal interrupts the wait, so it is retried with the same span.
    while (ppoll(fds, 3, timeout ? &span : nullptr, nullptr) < 0 && errno == EINTR) {
    }
    // Cleared only when rung, so the next wait can block again.
    if (fds[1].revents & POLLIN) state_->bell->clear();
}

void XScreen::wake() { state_->bell->ring(); }

std::function<void()> XScreen::waker() const {
    return [bell = state_->bell] { bell->ring(); };
}

ScreenChanges XScreen::take_changes() {
    ScreenChanges changes;
    State& s = *state_;
    if (!s.usable()) return changes;
    // XPending reads what arrived without blocking; usable() is checked each turn because an I/O
    // error while reading sets lost.
    while (s.usable() && XPending(s.display) > 0) {
        XEvent event;
        XNextEvent(s.display, &event);
        // Extension events are numbered from the base the server assigned.
        if (event.type == s.damage_event + XDamageNotify) {
            changes.screen = true;
        } else if (event.type == s.fixes_event + XFixesCursorNotify) {
            s.pointer_stale = true;
            changes.pointer = true;
        } else if (event.type == MotionNotify ||
                   (event.type == GenericEvent && event.xcookie.extension == s.xi_opcode)) {
            changes.pointer = true;
        } else if (event.type == ConfigureNotify && event.xconfigure.window == s.root) {
            if (event.xconfigure.width != s.width || event.xconfigure.height != s.height) {
                s.width = event.xconfigure.width;
                s.height = event.xconfigure.height;
                // The copy no longer matches the screen's size; refresh makes a new one.
                s.drop_mirror();
                changes.resized = true;
            }
        }
    }
    // Damage is taken once, after all queued events.
    if (changes.screen && s.usable()) s.take_damage();
    // A recorded warp may have left the pointer where it was.
    if (s.warps && s.warps->take() && check_pointer()) changes.pointer = true;
    if (changes.resized) {
        // A resize makes every row unread and forgets the pointer's place, so refresh reports the
        // pointer again.
        s.unread.clear();
        s.unread.add(0, s.height);
        s.pointer_place = {};
    }
    // Sends the damage subtraction and any other requests made above.
    if (s.usable()) XFlush(s.display);
    return changes;
}

bool XScreen::check_pointer() {
    State& s = *state_;
    if (!s.usable()) return false;
    const int x = s.pointer_x, y = s.pointer_y;
    const bool shown = s.pointer_shown;
    s.query_pointer();
    // Any change of position or of being on this screen counts, e.g. (10, 20) then (10, 21).
    return s.pointer_x != x || s.pointer_y != y || s.pointer_shown != shown;
}

Result<RowSpans> XScreen::refresh() {
    State& s = *state_;
    if (!s.usable()) return Error("the X display went away");
    // Erased before reading: a read under the drawn pointer would leave under_pointer holding
    // pixels no longer on screen.
    if (s.pointer_drawn) erase_pointer();
    if (!s.mirror) {
        if (Result<Unit> made = s.make_mirror(); !made) return made.error();
    }
    // Runs closer than READ_GAP rows become one request: [0, 10) and [20, 30) are read as [0, 30).
    const RowSpans reads = s.unread.joined(READ_GAP);
    for (const RowSpan& span : reads.spans()) {
        if (Result<Unit> read = s.read_rows(span.top, span.bottom); !read) return read.error();
    }
    RowSpans changed;
    // The unread rows are reported, not the joined reads, so rows read in a gap without change are
    // left out.
    changed.add(s.unread);
    s.unread.clear();
    s.find_pointer(changed);
    return changed;
}

// A view into the shared segment; it changes with each refresh and goes when the copy is dropped.
ScreenImage XScreen::image() const {
    const State& s = *state_;
    // Empty between a resize and the next refresh.
    if (!s.mirror) return {};
    const XImage* image = s.mirror->image;
    return {reinterpret_cast<const std::uint8_t*>(image->data), image->width, image->height, image->bytes_per_line};
}

void XScreen::draw_pointer() {
    State& s = *state_;
    const Place& place = s.pointer_place;
    // Drawing twice would save the pointer as the background.
    if (!s.mirror || s.pointer_drawn || place.empty()) return;
    XImage* image = s.mirror->image;
    const std::size_t row_bytes = static_cast<std::size_t>(place.right - place.left) * 4;
    s.under_pointer.resize(row_bytes * static_cast<std::size_t>(place.bottom - place.top));
    // The unclipped origin, so x - left and y - top index the cursor image from its own corner.
    const int left = s.pointer_x - s.pointer.xhot, top = s.pointer_y - s.pointer.yhot;
    for (int y = place.top; y < place.bottom; ++y) {
        auto* line = reinterpret_cast<std::uint8_t*>(image->data) + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
        std::memcpy(s.under_pointer.data() + static_cast<std::size_t>(y - place.top) * row_bytes, line + place.left * 4,
                    row_bytes);
        const std::uint32_t* source = s.pointer.argb.data() + static_cast<std::size_t>(y - top) * s.pointer.width;
        for (int x = place.left; x < place.right; ++x) {
            const std::uint32_t p = source[x - left];
            const std::uint32_t alpha = p >> 24;
            // A fully transparent pixel leaves the copy as it is.
            if (alpha == 0) continue;
            std::uint8_t* out = line + static_cast<std::ptrdiff_t>(x) * 4;  // B, G, R, x
            out[0] = blend(p & 0xff, out[0], alpha);
            out[1] = blend((p >> 8) & 0xff, out[1], alpha);
            out[2] = blend((p >> 16) & 0xff, out[2], alpha);
        }
    }
    s.pointer_drawn = true;
}

void XScreen::erase_pointer() {
    State& s = *state_;
    if (!s.pointer_drawn) return;
    // Cleared before the mirror check, so a dropped copy does not leave the flag set.
    s.pointer_drawn = false;
    if (!s.mirror) return;
    const Place& place = s.pointer_place;
    XImage* image = s.mirror->image;
    const std::size_t row_bytes = static_cast<std::size_t>(place.right - place.left) * 4;
    for (int y = place.top; y < place.bottom; ++y) {
        // Copies back, row by row, at the place the pixels were saved from, which is the last
        // refresh's place.
        std::memcpy(reinterpret_cast<std::uint8_t*>(image->data) + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line +
                        place.left * 4,
                    s.under_pointer.data() + static_cast<std::size_t>(y - place.top) * row_bytes, row_bytes);
    }
}

// Set by the exit handler of open_display when the connection breaks.
bool XScreen::lost() const { return state_->lost; }

}  // namespace nelvora::x11
