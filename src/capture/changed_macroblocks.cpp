/*
 * Finds the macroblocks of an I420 picture that differ from the one before it, looking only in the
 * macroblock rows the changed row spans touch. Each macroblock's 16x16 luma block and two 8x8
 * chroma blocks are compared row by row, clipped to the picture. A differing macroblock is
 * recorded with its raster address, and its samples are copied luma first, then the two chroma
 * blocks, with the edge repeated past the picture.
 */
#include "capture/changed_macroblocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace nelvora {

namespace {

struct Plane {
    const std::uint8_t* data;
    int stride;
    int width;
    int height;
};

Plane plane_of(const GstVideoFrame& frame, int plane) {
    return {static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, plane)),
            GST_VIDEO_FRAME_COMP_STRIDE(&frame, plane), GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane),
            GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane)};
}

// Whether the `size`-square block at (x, y) of `a` and `b` holds the same samples, inside the picture.
bool same_block(const Plane& a, const Plane& b, int x, int y, int size) {
    // Clipped so that a block on the right edge compares only columns inside the picture; width
    // 1000, x 992 and size 16 compare 8 bytes a row.
    const auto width = std::size_t(std::min(size, a.width - x));
    for (int row = y; row < std::min(y + size, a.height); ++row) {
        if (std::memcmp(a.data + std::ptrdiff_t(row) * a.stride + x, b.data + std::ptrdiff_t(row) * b.stride + x, width) != 0) {
            return false;
        }
    }
    return true;
}

std::uint8_t* copy_block(const Plane& p, int x, int y, int size, std::uint8_t* out) {
    for (int row = 0; row < size; ++row) {
        // Rows and columns past the edge clamp to the last one, so a 1080-row picture's last
        // macroblock row (1072..1087) repeats row 1079 for its final eight rows.
        const std::uint8_t* line = p.data + std::ptrdiff_t(std::min(y + row, p.height - 1)) * p.stride;
        for (int column = 0; column < size; ++column) *out++ = line[std::min(x + column, p.width - 1)];
    }
    return out;
}

}  // namespace

std::optional<std::vector<MacroblockSamples>> changed_macroblocks(const GstVideoFrame& now, const GstVideoFrame& before,
                                                                  const RowSpans& rows, std::size_t most) {
    const Plane planes[3] = {plane_of(now, 0), plane_of(now, 1), plane_of(now, 2)};
    const Plane earlier[3] = {plane_of(before, 0), plane_of(before, 1), plane_of(before, 2)};
    const int mb_width = (planes[0].width + 15) / 16;
    const int mb_height = (planes[0].height + 15) / 16;
    std::vector<MacroblockSamples> found;
    int done = 0;  // macroblock rows looked at already: spans may share one
    for (const RowSpan& span : rows.spans()) {
        const int end = std::min((span.bottom + 15) / 16, mb_height);
        // Starting no lower than `done` keeps a macroblock row that two spans share from being
        // reported twice: spans 0..20 and 24..40 both touch row 1, and the second starts at row 2.
        for (int my = std::max(span.top / 16, done); my < end; ++my) {
            for (int mx = 0; mx < mb_width; ++mx) {
                if (same_block(planes[0], earlier[0], mx * 16, my * 16, 16) &&
                    same_block(planes[1], earlier[1], mx * 8, my * 8, 8) &&
                    same_block(planes[2], earlier[2], mx * 8, my * 8, 8)) {
                    continue;
                }
                // Checked before adding, so a result holds at most `most` blocks, and finding one
                // more returns nothing.
                if (found.size() == most) return std::nullopt;
                MacroblockSamples& block = found.emplace_back();
                block.address = my * mb_width + mx;
                std::uint8_t* out = copy_block(planes[0], mx * 16, my * 16, 16, block.samples.data());
                out = copy_block(planes[1], mx * 8, my * 8, 8, out);
                copy_block(planes[2], mx * 8, my * 8, 8, out);
            }
        }
        done = std::max(done, end);
    }
    return found;
}

}  // namespace nelvora
