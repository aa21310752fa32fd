#pragma once
// The X screen as a picture source: what changed (X Damage for the screen, XInput raw motion
// and XFixes for the pointer), and the whole screen read through MIT-SHM with the pointer drawn
// in. One thread uses it; only wake() and the release of a picture may come from others.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/result.h"

namespace nelvora::x11 {

struct ScreenChanges {
    bool screen = false;   // something was drawn
    bool pointer = false;  // the pointer moved or took another shape
    bool resized = false;  // the screen has another size now
    bool any() const { return screen || pointer || resized; }
};

// One picture in BGRx, rows `stride` bytes apart. Its memory stays valid while a copy of
// `hold` lives; the screen reads into it again only once every copy is gone.
struct ScreenPicture {
    std::shared_ptr<void> hold;
    std::uint8_t* pixels = nullptr;
    std::size_t size = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
};

class XScreen {
public:
    // The display DISPLAY names; an error when there is none or it lacks one of the extensions.
    static Result<XScreen> open();

    XScreen(XScreen&&) noexcept;
    XScreen& operator=(XScreen&&) noexcept;
    ~XScreen();

    int width() const;
    int height() const;

    // Blocks until the server sends something, wake() is called, a picture is released or
    // `timeout` has passed (none: no time limit).
    void wait(std::optional<std::chrono::nanoseconds> timeout);
    // Ends a wait from any thread.
    void wake();

    // Handles what the server has sent, without blocking.
    ScreenChanges take_changes();
    // Whether grab can find memory for a picture: false while every one is still held.
    bool can_grab() const;
    // The whole screen with the pointer drawn in.
    Result<ScreenPicture> grab();

    // The server went away; nothing works from then on.
    bool lost() const;

private:
    struct State;
    explicit XScreen(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace nelvora::x11
