#pragma once
// What the screen feed reads the screen through, whichever display server draws it: what changed
// since the last look, and a copy of the whole picture in BGRx of which the changed rows are
// named. One thread uses a source; only wake() and the waker may come from others.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/row_spans.h"
#include "core/screen_picture.h"

namespace nelvora::platform {

using nelvora::ScreenChanges;
using nelvora::ScreenImage;

class ScreenSource {
public:
    virtual ~ScreenSource() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;

    // Blocks until something changes, wake() is called or `timeout` has passed (none: no limit).
    virtual void wait(std::optional<std::chrono::nanoseconds> timeout) = 0;
    // Ends a wait from any thread.
    virtual void wake() = 0;
    // wake() as a function that may outlive the source.
    virtual std::function<void()> waker() const = 0;

    // What happened since the last call, without blocking.
    virtual ScreenChanges take_changes() = 0;
    // Brings the picture up to date; the rows in which it changed since the last refresh (every
    // row the first time and after a resize).
    virtual Result<RowSpans> refresh() = 0;
    // The picture as the last refresh left it.
    virtual ScreenImage image() const = 0;
    // Between the two the picture carries the pointer, for a source that keeps it apart.
    virtual void draw_pointer() = 0;
    virtual void erase_pointer() = 0;

    // False for a source whose server may hold back word of a pointer move (an X warp): the feed
    // then calls check_pointer() now and then, which is true when the pointer moved.
    virtual bool reports_every_move() const { return true; }
    virtual bool check_pointer() { return false; }

    // The screen went away; nothing works from then on. lost_reason() says why.
    virtual bool lost() const = 0;
    virtual std::string lost_reason() const = 0;
};

}  // namespace nelvora::platform
