/*
 * Checks RowSpans, which keeps row ranges with exclusive ends in sorted order, drops empty and
 * inverted ones and merges those that touch or overlap; even() widens each range to even bounds
 * within a given height and joined(n) merges ranges separated by a small enough gap.
 */
#include "core/row_spans.h"

#include <gtest/gtest.h>

#include <vector>

namespace nelvora {
namespace {

std::vector<RowSpan> of(const RowSpans& spans) { return spans.spans(); }

TEST(RowSpans, JoinsRunsThatTouchOrOverlapAndKeepsTheRestApartInOrder) {
    RowSpans spans;
    spans.add(40, 50);
    spans.add(10, 20);
    spans.add(20, 25);  // touches: one run
    spans.add(60, 60);  // empty
    spans.add(70, 65);  // inverted
    EXPECT_EQ(of(spans), (std::vector<RowSpan>{{10, 25}, {40, 50}}));
    // rows() counts covered rows with exclusive ends: 15 from 10 to 25 plus 10 from 40 to 50 gives
    // 25.
    EXPECT_EQ(spans.rows(), 25);

    spans.add(22, 45);  // bridges both
    EXPECT_EQ(of(spans), (std::vector<RowSpan>{{10, 50}}));
    spans.add(0, 100);  // swallows everything
    EXPECT_EQ(of(spans), (std::vector<RowSpan>{{0, 100}}));
}

TEST(RowSpans, WidensToEvenRowsWithinTheHeightAndJoinsNearRuns) {
    RowSpans spans;
    spans.add(3, 4);
    spans.add(7, 9);
    spans.add(719, 721);
    // Starts round down and ends round up to even, so 3..4 becomes 2..4 and 7..9 becomes 6..10,
    // while the end 721 stays because it is the height; with a gap of 3 allowed, 2..4 and 6..10
    // then merge.
    EXPECT_EQ(of(spans.even(721)), (std::vector<RowSpan>{{2, 4}, {6, 10}, {718, 721}}));
    EXPECT_EQ(of(spans.even(721).joined(3)), (std::vector<RowSpan>{{2, 10}, {718, 721}}));
    EXPECT_EQ(of(spans.joined(2)), of(spans));  // 3 rows apart: not joined
}

}  // namespace
}  // namespace nelvora
