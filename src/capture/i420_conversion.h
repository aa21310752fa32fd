#pragma once
// BGRx to I420 for a rectangle of a picture, as GStreamer's videoconvert does it for the caps
// the screen feed sends: BT.709 matrix, limited range, chroma of each 2x2 block taken
// [1 2 1] across (sited on the even column) and averaged over its two rows.

#include <cstdint>

namespace nelvora {

// A whole BGRx picture, rows `stride` bytes apart.
struct BgrxPicture {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// A whole I420 picture of the same size: three planes, chroma at half size rounded up.
struct I420Picture {
    std::uint8_t* planes[3] = {};  // Y, U, V
    int strides[3] = {};
};

// Columns [left, right) of rows [top, bottom); left and top even (chroma pairs). The
// chroma at the rectangle's sides reads the pixels just outside it, as a conversion of the
// whole picture would.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The colorimetry to announce in the caps of what this makes.
inline constexpr const char* I420_COLORIMETRY = "bt709";

// Converts `rect` of `from` into the same place of `to`; the rest of `to` is left alone.
void convert_to_i420(const BgrxPicture& from, const I420Picture& to, PixelRect rect);

}  // namespace nelvora
