#pragma once
// The requests that warp the pointer (a program's, a window manager's: no input device moves),
// from every client of the display, through the RECORD extension: raw motion reports only what
// devices do. The server passes on what it recorded when it next writes to any client (the
// warping program's own next reply, the motion event the window under the pointer or the root
// gets), so it comes at once but for a window that stops motion from going further or a grab
// that takes none. One thread uses it.

#include <memory>

#include "core/result.h"

struct _XDisplay;

namespace nelvora::x11 {

class WarpWatch {
public:
    // Records on a connection of its own (a recording connection carries nothing else); the
    // recording is made and freed on `control`, which must outlive the watch. An error when the
    // server cannot record.
    static Result<std::unique_ptr<WarpWatch>> start(_XDisplay* control, int xi_opcode);
    ~WarpWatch();
    WarpWatch(const WarpWatch&) = delete;
    WarpWatch& operator=(const WarpWatch&) = delete;

    // What to wait on; -1 once the connection is gone.
    int fd() const;
    // Reads what came, without blocking: whether the pointer may have been moved since the last
    // call. Nothing once the recording connection went away.
    bool take();
    // `control` went away: the recording goes with it, nothing is to be freed on it.
    void control_lost() { control_ = nullptr; }

private:
    WarpWatch() = default;

    _XDisplay* control_ = nullptr;
    _XDisplay* data_ = nullptr;
    unsigned long context_ = 0;
    bool lost_ = false;
    bool moved_ = false;
};

}  // namespace nelvora::x11
