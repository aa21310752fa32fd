/*
 * Checks changed_rows, which compares two screen images row by row and reports the changed rows as
 * half-open RowSpan runs. Picture builds an image 3 pixels wide at 4 bytes per pixel with a chosen
 * stride, so any bytes past the 12th in a row are padding and must not count. Images of different
 * heights, or an empty image, report every row as changed.
 */
#include "platform/linux/portal/row_changes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace nelvora::portal {
namespace {

// Pictures 3 pixels wide in rows with padding past the pixels, which must not count.
struct Picture {
    static constexpr int WIDTH = 3;
    int height;
    int stride;
    std::vector<std::uint8_t> bytes;
    Picture(int h, int s) : height(h), stride(s), bytes(static_cast<std::size_t>(h * s), 0) {}
    ScreenImage rows() const { return {bytes.data(), WIDTH, height, stride}; }
    // Flips one byte inside the pixel, at offset 1 of its 4 bytes. For example, row 3, pixel 2 at
    // stride 16 is byte 3*16 + 8 + 1 = 57.
    void touch(int row, int pixel) { bytes[static_cast<std::size_t>(row * stride + pixel * 4 + 1)] ^= 0xff; }
};

std::vector<RowSpan> spans(const ScreenImage& a, const ScreenImage& b) { return changed_rows(a, b).spans(); }

TEST(ChangedRows, NameTheRunsThatDifferAndIgnoreRowPadding) {
    Picture before(8, 16);
    Picture after(8, 16);
    EXPECT_EQ(spans(before.rows(), after.rows()), std::vector<RowSpan>{});

    after.touch(0, 0);
    after.touch(3, 2);  // the last pixel of its row
    after.touch(4, 1);
    after.touch(7, 0);  // the last row
    // Rows 3 and 4 are neighbours, so they merge into {3, 5}; each span ends one past its last
    // changed row.
    EXPECT_EQ(spans(before.rows(), after.rows()), (std::vector<RowSpan>{{0, 1}, {3, 5}, {7, 8}}));

    Picture padded(8, 16);
    padded.bytes[2 * 16 + 12] = 0x55;  // past the third pixel
    EXPECT_EQ(spans(before.rows(), padded.rows()), std::vector<RowSpan>{});
}

TEST(ChangedRows, AnotherStrideComparesThePixelsAnotherSizeIsEveryRow) {
    Picture before(4, 12);
    Picture wider_rows(4, 20);
    wider_rows.touch(2, 1);
    // Strides 12 and 20 still compare, because only the 12 pixel bytes of each row are looked at;
    // only the touched row 2 differs.
    EXPECT_EQ(spans(before.rows(), wider_rows.rows()), (std::vector<RowSpan>{{2, 3}}));

    Picture taller(6, 12);
    EXPECT_EQ(spans(before.rows(), taller.rows()), (std::vector<RowSpan>{{0, 6}}));
    EXPECT_EQ(spans(ScreenImage{}, before.rows()), (std::vector<RowSpan>{{0, 4}}));
}

}  // namespace
}  // namespace nelvora::portal
