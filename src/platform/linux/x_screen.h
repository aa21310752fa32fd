#pragma once
// The X screen as a picture source: what changed (X Damage rectangles for the screen; XInput
// raw motion, root motion, the requests that warp it (RECORD) and XFixes for the pointer), and
// one copy of the screen in shared memory that only its changed rows are read into (MIT-SHM).
// The pointer stays out of the copy but for the moments it is drawn in for a conversion. One
// thread uses it; only wake() and the waker may come from others.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/result.h"
#include "core/row_spans.h"
#include "core/screen_picture.h"

namespace nelvora::x11 {

using nelvora::ScreenChanges;
using nelvora::ScreenImage;

class XScreen {
public:
    // The display DISPLAY names; an error when there is none or it lacks one of the extensions.
    static Result<XScreen> open();

    XScreen(XScreen&&) noexcept;
    XScreen& operator=(XScreen&&) noexcept;
    ~XScreen();

    int width() const;
    int height() const;

    // Blocks until the server sends something, wake() is called or `timeout` has passed (none:
    // no time limit).
    void wait(std::optional<std::chrono::nanoseconds> timeout);
    // Ends a wait from any thread.
    void wake();
    // wake() as a function that may outlive the screen.
    std::function<void()> waker() const;

    // Handles what the server has sent, without blocking; the rows drawn on are kept for refresh.
    ScreenChanges take_changes();
    // Asks the server where the pointer is (a round trip): true when it is no longer where the
    // last refresh or check found it. Raw motion reports only what input devices do; a warp (a
    // program's, a window manager's) is recorded and reported as a change, but the server may
    // hold the record back until it next writes to any client (none may, when the window under
    // the pointer stops its motion): this finds it then.
    bool check_pointer();
    // Reads the rows drawn on since the last refresh into the copy (every row the first time and
    // after a resize) and asks where the pointer is. Returns the rows in which the picture with
    // the pointer drawn in changed: those read, and those the pointer left or came to.
    Result<RowSpans> refresh();
    // The copy as the last refresh left it.
    ScreenImage image() const;
    // Draws the pointer into the copy where the last refresh found it; erase_pointer puts back
    // what it covered. Between the two the copy is the picture a viewer sees.
    void draw_pointer();
    void erase_pointer();

    // The server went away; nothing works from then on.
    bool lost() const;

private:
    struct State;
    explicit XScreen(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace nelvora::x11
