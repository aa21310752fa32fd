#pragma once
// Changes on a test's X screen: a window over all of it whose colour flips.

#include <string>

using Display = struct _XDisplay;

namespace nelvora::testing {

class ScreenPainter {
public:
    explicit ScreenPainter(const std::string& display);
    ~ScreenPainter();
    ScreenPainter(const ScreenPainter&) = delete;
    ScreenPainter& operator=(const ScreenPainter&) = delete;

    bool ok() const { return display_ != nullptr; }
    // Gives the window the other colour and returns once the server has drawn it.
    void flip();

private:
    Display* display_ = nullptr;
    unsigned long window_ = 0;
    bool red_ = false;
};

}  // namespace nelvora::testing
