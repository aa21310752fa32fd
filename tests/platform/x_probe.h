#pragma once
// The test's own view of an X server: pointer and keyboard state, and the key and button events
// that reach a window covering the whole screen.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using Display = struct _XDisplay;

namespace nelvora::testing {

struct PointerState {
    int x = 0;
    int y = 0;
    unsigned buttons = 0;  // bit n-1 for button n (1 to 5)
};

struct XInputEvent {
    bool key = false;    // else a button
    bool press = false;  // else a release
    unsigned code = 0;   // keycode or button
    bool operator==(const XInputEvent&) const = default;
};

class XProbe {
public:
    explicit XProbe(const std::string& display);
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    bool ok() const { return display_ != nullptr; }
    PointerState pointer();
    // Keycodes held down now, ascending.
    std::vector<unsigned> keys_down();
    // The unshifted keysym the server maps to the keycode now.
    unsigned long keysym(unsigned keycode);

    // Events that reached the window until `count` came or `wait` passed.
    std::vector<XInputEvent> events(std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(2));

private:
    Display* display_ = nullptr;
    unsigned long window_ = 0;
};

}  // namespace nelvora::testing
