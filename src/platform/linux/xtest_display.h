#pragma once
// A connection to the default X display that fakes pointer and keyboard input through XTEST.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/result.h"

namespace nelvora::x11 {

struct RootSize {
    int width = 0;
    int height = 0;
};

class XTestDisplay {
public:
    // The display that DISPLAY names; an error when there is none or it lacks XTEST.
    static Result<XTestDisplay> open();

    XTestDisplay(XTestDisplay&&) noexcept;
    XTestDisplay& operator=(XTestDisplay&&) noexcept;
    ~XTestDisplay();

    // The root window's current size; nullopt once the connection is lost.
    std::optional<RootSize> root_size();
    void move_pointer(int x, int y);
    // Buttons the pointer does not have are skipped.
    void button(unsigned button, bool down);
    // Keycodes outside the server's range are skipped.
    void key(unsigned keycode, bool down);
    // A press and release per keysym: on the key that carries it unshifted, else on a spare
    // keycode that is remapped to it; spares are given back when the connection closes.
    void type_keysyms(const std::vector<std::uint32_t>& keysyms);
    // Waits until the server has handled what was sent and discards the events it sent us.
    void flush();
    // The server went away; every call is a no-op from then on.
    bool lost() const;

private:
    struct State;
    explicit XTestDisplay(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace nelvora::x11
