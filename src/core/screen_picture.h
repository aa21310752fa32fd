#pragma once
// What a screen source reports, whichever display server draws the screen: what changed since
// the last look, and its picture in BGRx.

#include <cstdint>

namespace nelvora {

struct ScreenChanges {
    bool screen = false;   // something was drawn
    bool pointer = false;  // the pointer moved or took another shape
    bool resized = false;  // the screen has another size now
    bool any() const { return screen || pointer || resized; }
};

// The picture in BGRx, rows `stride` bytes apart.
struct ScreenImage {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

}  // namespace nelvora
