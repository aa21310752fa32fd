/*
 * Finds which rows of a screen picture differ from the picture before, as spans of rows that run
 * up to, but not including, their end row. When the sizes differ or either picture has no pixels,
 * every row of the new picture counts as changed.
 */
#include "platform/linux/portal/row_changes.h"

#include <cstring>

namespace nelvora::portal {

RowSpans changed_rows(const ScreenImage& before, const ScreenImage& after) {
    RowSpans rows;
    if (before.width != after.width || before.height != after.height || !before.pixels || !after.pixels) {
        rows.add(0, after.height);
        return rows;
    }
    // Only width * 4 bytes per row are compared, so any stride padding past the pixels is ignored.
    const std::size_t bytes = static_cast<std::size_t>(after.width) * 4;
    int top = -1;  // the first row of the run that differs
    for (int y = 0; y < after.height; ++y) {
        // The product is computed in ptrdiff_t, so a large y * stride cannot overflow int.
        const bool differs = std::memcmp(before.pixels + static_cast<std::ptrdiff_t>(y) * before.stride,
                                         after.pixels + static_cast<std::ptrdiff_t>(y) * after.stride, bytes) != 0;
        if (differs && top < 0) top = y;
        if (!differs && top >= 0) {
            rows.add(top, y);
            top = -1;
        }
    }
    // A run still open at the end reaches the last row. With height 5, where rows 1, 2 and 4
    // differ, this gives (1, 3) and (4, 5).
    if (top >= 0) rows.add(top, after.height);
    return rows;
}

}  // namespace nelvora::portal
