/*
 * Checks the RGBA pixels returned by window_icon: chosen points must be transparent, teal or dark
 * at the edges of the rounded square, the screen, the neck and the foot, and the image must mirror
 * itself left to right. Pixels are read row by row, four bytes each.
 */
#include <gtest/gtest.h>

#include "ui/window_icon.h"

namespace nelvora::ui {
namespace {

enum class Look { Transparent, Teal, Dark };

// Any colour other than the three known ones is reported as a failure; returning Transparent then
// lets the remaining cases still run.
Look look_at(const std::vector<std::uint8_t>& icon, int x, int y) {
    // Row-major RGBA: pixel (x, y) starts at byte (y * ICON_SIZE + x) * 4.
    const std::uint8_t* p = &icon[static_cast<std::size_t>((y * ICON_SIZE + x) * 4)];
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) return Look::Transparent;
    if (p[0] == 0 && p[1] == 200 && p[2] == 150 && p[3] == 255) return Look::Teal;
    if (p[0] == 12 && p[1] == 18 && p[2] == 24 && p[3] == 255) return Look::Dark;
    ADD_FAILURE() << "pixel (" << x << ", " << y << ") has an unexpected colour";
    return Look::Transparent;
}

TEST(WindowIcon, MonitorOnARoundedTealSquare) {
    const std::vector<std::uint8_t> icon = window_icon();
    // Asserted first because the lookups below index the buffer without bounds checks.
    ASSERT_EQ(icon.size(), static_cast<std::size_t>(ICON_SIZE * ICON_SIZE * 4));
    struct Case {
        int x, y;
        Look look;
        const char* what;
    };
    // The dx and dy in the labels are the pixel's offset from 31.5; for example y = 14 gives 14 -
    // 31.5 = -17.5. Each pair of cases sits one pixel apart across a shape's boundary.
    const Case cases[] = {
        {0, 0, Look::Transparent, "corner outside the rounding"},
        {63, 63, Look::Transparent, "opposite corner"},
        {31, 5, Look::Teal, "above the screen"},
        {31, 20, Look::Dark, "screen"},
        {31, 43, Look::Dark, "neck"},
        {22, 49, Look::Dark, "foot"},
        {20, 49, Look::Teal, "beside the foot"},
        {5, 31, Look::Teal, "left of the screen"},
        {0, 31, Look::Transparent, "left edge"},
        {63, 31, Look::Transparent, "right edge"},
        {1, 31, Look::Teal, "first column inside"},
        {62, 31, Look::Teal, "last column inside"},
        {31, 14, Look::Teal, "dy = -17.5 is above the screen"},
        {31, 15, Look::Dark, "dy = -16.5 is the screen's top row"},
        {12, 31, Look::Teal, "dx = -19.5 is beside the screen"},
        {13, 31, Look::Dark, "dx = -18.5 is the screen's left column"},
        {27, 45, Look::Teal, "dx = -4.5 is beside the neck"},
        {28, 45, Look::Dark, "dx = -3.5 is the neck"},
        {31, 51, Look::Dark, "dy = 19.5 is the foot's last row"},
        {31, 52, Look::Teal, "dy = 20.5 is below the foot"},
        {3, 3, Look::Transparent, "inside the corner's bounding box, outside its arc"},
        {8, 8, Look::Teal, "inside the corner's arc"},
    };
    // EXPECT rather than ASSERT, so every wrong point is reported in one run.
    for (const Case& c : cases) EXPECT_EQ(look_at(icon, c.x, c.y), c.look) << c.what << " (" << c.x << ", " << c.y << ")";
}

TEST(WindowIcon, IsMirrorSymmetricAboutTheVerticalAxis) {
    const std::vector<std::uint8_t> icon = window_icon();
    for (int y = 0; y < ICON_SIZE; ++y) {
        // Only the left half is walked; each column x is compared byte for byte with column
        // ICON_SIZE - 1 - x.
        for (int x = 0; x < ICON_SIZE / 2; ++x) {
            for (int byte = 0; byte < 4; ++byte) {
                ASSERT_EQ(icon[static_cast<std::size_t>((y * ICON_SIZE + x) * 4 + byte)],
                          icon[static_cast<std::size_t>((y * ICON_SIZE + (ICON_SIZE - 1 - x)) * 4 + byte)])
                    << "(" << x << ", " << y << ")";
            }
        }
    }
}

}  // namespace
}  // namespace nelvora::ui
