/*
 * Fakes pointer motion, button presses and key presses on an X display through XTEST. One State
 * sits behind the handle and holds the connection, the server's keycode range, the pointer's
 * button count and the spare keycodes borrowed for typing. open() connects and records the range
 * and the button count. Each input call checks usable() first and then queues a request.
 * type_keysyms fetches the keyboard mapping once per text and either uses a key that already
 * carries the symbol unshifted or remaps a spare. Destroying the state gives back the spares that
 * still carry our keysym, then closes the connection.
 */
#include "platform/linux/xtest_display.h"

#include "platform/linux/x_connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace nelvora::x11 {

namespace {

// Few spares, used in turn: a client may look a key up only after we moved on to the next character.
constexpr std::size_t MAX_SPARES = 4;

// A keycode borrowed for typing, the keysym we last put on it, and the value of `uses` at its last
// use, which is how the least recently used spare is picked.
struct Spare {
    KeyCode keycode = 0;
    KeySym keysym = NoSymbol;
    std::uint64_t last_use = 0;
};

// The core keyboard mapping, as fetched for one text.
struct Keymap {
    // The rows start at keycode `first`, and `syms` holds per_keycode keysyms for each keycode,
    // row after row.
    int first = 0;
    int per_keycode = 0;
    std::vector<KeySym> syms;

    // The row index is keycode − first, times per_keycode, plus the level. For example, with first
    // 8 and per_keycode 7, keycode 10 at level 1 is syms[15]. The keycode must lie within the
    // fetched rows and the level must be below per_keycode.
    KeySym at(int keycode, int level) const { return syms[(keycode - first) * per_keycode + level]; }
    // This is the number of fetched keycode rows. A per_keycode of 0 gives 0 rather than dividing
    // by zero.
    int count() const { return per_keycode == 0 ? 0 : static_cast<int>(syms.size()) / per_keycode; }
    // A keycode is free for a spare only when every level of its row is NoSymbol.
    bool unmapped(int keycode) const {
        for (int level = 0; level < per_keycode; ++level) {
            if (at(keycode, level) != NoSymbol) return false;
        }
        return true;
    }
    // Mirrors locally what remap_spare sent to the server: the row is cleared and the keysym is
    // put on levels 0 and 1, so later lookups in the same text find it at level 0.
    void set(int keycode, KeySym keysym) {
        std::fill_n(syms.begin() + (keycode - first) * per_keycode, per_keycode, NoSymbol);
        syms[(keycode - first) * per_keycode] = keysym;
        if (per_keycode > 1) syms[(keycode - first) * per_keycode + 1] = keysym;
    }
};

}  // namespace

struct XTestDisplay::State {
    Display* display = nullptr;
    // open_display receives this flag's address. Once it is set, usable() is false and the
    // destructor no longer touches the server's mapping.
    bool lost = false;
    int min_keycode = 0;
    int max_keycode = 0;
    unsigned buttons = 0;
    std::vector<Spare> spares;
    // This counter rises on every spare use, so a larger last_use means a more recent use.
    std::uint64_t uses = 0;

    // display is null only when open() failed before connecting. The spares are handed back only
    // over a working connection.
    ~State() {
        if (!display) return;
        if (!lost) give_back_spares();
        close_display(display);
    }

    bool usable() const { return display && !lost; }

    // Copies `count` rows from keycode `first` into a Keymap and frees Xlib's buffer. Gives
    // nullopt when Xlib returns no mapping.
    std::optional<Keymap> fetch_keymap(int first, int count) {
        int per = 0;
        KeySym* raw = XGetKeyboardMapping(display, static_cast<KeyCode>(first), count, &per);
        if (!raw) return std::nullopt;
        Keymap map{first, per, std::vector<KeySym>(raw, raw + static_cast<std::size_t>(count) * per)};
        XFree(raw);
        return map;
    }

    // A spare for `keysym`: a free keycode while we have fewer than MAX_SPARES, else the least recently used.
    KeyCode remap_spare(Keymap& map, KeySym keysym) {
        // Someone else may have remapped a spare of ours since: it is theirs now.
        std::erase_if(spares, [&](const Spare& s) { return map.at(s.keycode, 0) != s.keysym; });
        Spare* chosen = nullptr;
        if (spares.size() < MAX_SPARES) {
            // Searches from the highest keycode down and takes the first fully unmapped row as a
            // new spare. For example, with a range of 8..255 and 255 unmapped, keycode 255 is
            // chosen.
            for (int kc = max_keycode; kc >= min_keycode && !chosen; --kc) {
                if (map.unmapped(kc)) chosen = &spares.emplace_back(Spare{static_cast<KeyCode>(kc)});
            }
        }
        // With MAX_SPARES already held, or no unmapped row left, the spare used least recently is
        // overwritten.
        if (!chosen && !spares.empty()) {
            chosen = &*std::min_element(spares.begin(), spares.end(),
                                        [](const Spare& a, const Spare& b) { return a.last_use < b.last_use; });
        }
        // A result of 0 means no keycode can carry the keysym, and type_keysyms skips that
        // character.
        if (!chosen) return 0;
        // The same symbol on both levels, so a held Shift cannot change what is typed.
        KeySym both[2] = {keysym, keysym};
        // Sends one keycode row with two keysyms.
        XChangeKeyboardMapping(display, chosen->keycode, 2, both, 1);
        // Keeps the local copy in step, so the erase_if check and the level-0 search later in this
        // text see our keysym.
        map.set(chosen->keycode, keysym);
        chosen->keysym = keysym;
        chosen->last_use = ++uses;
        return chosen->keycode;
    }

    // Rereads each spare's row and clears it only if level 0 still holds our keysym, so a mapping
    // set by another client is left alone. The final XSync makes the clearing reach the server
    // before close_display runs.
    void give_back_spares() {
        for (const Spare& spare : spares) {
            auto row = fetch_keymap(spare.keycode, 1);
            if (!row || row->at(spare.keycode, 0) != spare.keysym) continue;
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(display, spare.keycode, 1, &none, 1);
        }
        spares.clear();
        XSync(display, False);
    }
};

Result<XTestDisplay> XTestDisplay::open() {
    auto state = std::make_unique<State>();
    // open_display gets the address of state->lost, so a lost server is recorded in this state.
    auto display = open_display(&state->lost);
    if (!display) return display.error();
    state->display = *display;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(state->display, &event_base, &error_base, &major, &minor)) {
        // Returning here destroys the state, which closes the connection again.
        return Error("X display \"" + display_name() + "\" has no XTEST extension");
    }
    XDisplayKeycodes(state->display, &state->min_keycode, &state->max_keycode);
    // With no buffer, the call only reports how many buttons the pointer has. A negative result is
    // held at 0, which makes button() drop every button.
    state->buttons = static_cast<unsigned>(std::max(0, XGetPointerMapping(state->display, nullptr, 0)));
    return XTestDisplay(std::move(state));
}

XTestDisplay::XTestDisplay(std::unique_ptr<State> state) : state_(std::move(state)) {}
// These are defaulted here because State is a complete type only in this file, and
// unique_ptr<State> needs that to move and delete.
XTestDisplay::XTestDisplay(XTestDisplay&&) noexcept = default;
XTestDisplay& XTestDisplay::operator=(XTestDisplay&&) noexcept = default;
XTestDisplay::~XTestDisplay() = default;

std::optional<RootSize> XTestDisplay::root_size() {
    if (!state_->usable()) return std::nullopt;
    Window root_return = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    Window root = DefaultRootWindow(state_->display);
    // Asks for the geometry of the default screen's root window. A failed request gives nullopt,
    // the same as a lost connection.
    if (!XGetGeometry(state_->display, root, &root_return, &x, &y, &width, &height, &border, &depth)) {
        return std::nullopt;
    }
    return RootSize{static_cast<int>(width), static_cast<int>(height)};
}

void XTestDisplay::move_pointer(int x, int y) {
    if (!state_->usable()) return;
    // The coordinates are absolute on the default screen, and CurrentTime means no added delay.
    XTestFakeMotionEvent(state_->display, DefaultScreen(state_->display), x, y, CurrentTime);
}

void XTestDisplay::button(unsigned button, bool down) {
    // Button 0 and any number above the count taken at open() are dropped.
    if (!state_->usable() || button == 0 || button > state_->buttons) return;
    XTestFakeButtonEvent(state_->display, button, down ? True : False, CurrentTime);
}

void XTestDisplay::key(unsigned keycode, bool down) {
    if (!state_->usable()) return;
    // Keycodes outside the range XDisplayKeycodes reported are dropped.
    if (keycode < static_cast<unsigned>(state_->min_keycode) || keycode > static_cast<unsigned>(state_->max_keycode)) {
        return;
    }
    XTestFakeKeyEvent(state_->display, keycode, down ? True : False, CurrentTime);
}

void XTestDisplay::type_keysyms(const std::vector<std::uint32_t>& keysyms) {
    if (!state_->usable() || keysyms.empty()) return;
    const int first = state_->min_keycode;
    // One mapping fetch serves the whole text, and remap_spare updates it in place.
    auto map = state_->fetch_keymap(first, state_->max_keycode - first + 1);
    if (!map) return;
    for (std::uint32_t keysym : keysyms) {
        KeyCode keycode = 0;
        // Only level 0 is searched, so an existing key is used only when it types the symbol
        // without Shift. For example, 'a' is found on its own key, but 'A' sits on level 1 and
        // goes to a spare.
        for (int kc = first; kc < first + map->count() && keycode == 0; ++kc) {
            if (map->at(kc, 0) == keysym) keycode = static_cast<KeyCode>(kc);
        }
        if (keycode == 0) {
            keycode = state_->remap_spare(*map, keysym);
        } else {
            // A spare that already carries this keysym counts as used now, so it is the last to be
            // taken over.
            for (Spare& spare : state_->spares) {
                if (spare.keycode == keycode) spare.last_use = ++state_->uses;
            }
        }
        if (keycode == 0) continue;  // no free keycode left to carry it
        // A press followed by a release, both queued; flush() waits for the server to handle them.
        XTestFakeKeyEvent(state_->display, keycode, True, CurrentTime);
        XTestFakeKeyEvent(state_->display, keycode, False, CurrentTime);
    }
}

void XTestDisplay::flush() {
    if (!state_->usable()) return;
    // A round trip: the input has reached the server before the next message is handled.
    XSync(state_->display, False);
    // Mapping changes are announced to every client; unread they would pile up here.
    while (state_->usable() && XPending(state_->display) > 0) {
        XEvent event;
        // Each pending event is read and dropped.
        XNextEvent(state_->display, &event);
    }
}

bool XTestDisplay::lost() const { return state_->lost; }

}  // namespace nelvora::x11
