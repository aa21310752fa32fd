#pragma once
// I420 to RGBA for the decoded picture, as GStreamer's videoconvert converts it: limited range,
// BT.709 or BT.601 matrix, each chroma sample shared by its 2x2 block of pixels, alpha 255.

#include <cstdint>

namespace nelvora {

enum class YuvMatrix { bt709, bt601 };

// Three planes; chroma at half size rounded up.
struct I420Source {
    const std::uint8_t* planes[3] = {};  // Y, U, V
    int strides[3] = {};
    int width = 0;
    int height = 0;
};

// Rows tight or padded, four bytes a pixel: red, green, blue, 255 in memory.
struct RgbaTarget {
    std::uint8_t* pixels = nullptr;
    int stride = 0;
};

// Converts rows [first_row, end_row) of `from` into the same rows of `to`.
void convert_to_rgba(const I420Source& from, YuvMatrix matrix, const RgbaTarget& to, int first_row, int end_row);

}  // namespace nelvora
