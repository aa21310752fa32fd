#pragma once
// Changes on a test's X screen: a window over all of it whose colour flips or that boxes are
// drawn on, the pointer warped as a program moves it, and the screen read back as the server has
// it (without the pointer). The window takes no pointer motion and lets none go further, as
// some do, unless told to.

#include <cstdint>
#include <string>
#include <vector>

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
    // Fills a box in colour 0xRRGGBB and returns once the server has drawn it.
    void fill(int x, int y, int width, int height, std::uint32_t rgb);
    // How a program warps the pointer (no input device moves): then waits for an answer from the
    // server, as a program soon does; the same through XInput 2; or only sends the request, and
    // as no window takes the pointer's motion, the server writes nothing to anyone after it.
    enum class Warp { answered, answered_xi2, silent };
    void warp_pointer(int x, int y, Warp how);
    // The window lets pointer motion go on to the root from now on, as most do.
    void let_motion_through();
    // The screen in BGRx, rows width * 4 bytes apart; empty when it cannot be read.
    std::vector<std::uint8_t> read(int& width, int& height);

private:
    Display* display_ = nullptr;
    unsigned long window_ = 0;
    bool red_ = false;
};

}  // namespace nelvora::testing
