#pragma once
// Changes on a test's X screen: a window over all of it whose colour flips or that boxes are
// drawn on, and the screen read back as the server has it (without the pointer).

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
    // The screen in BGRx, rows width * 4 bytes apart; empty when it cannot be read.
    std::vector<std::uint8_t> read(int& width, int& height);

private:
    Display* display_ = nullptr;
    unsigned long window_ = 0;
    bool red_ = false;
};

}  // namespace nelvora::testing
