/*
 * Tests the viewer's geometry helpers. fit_picture scales a picture to fit a panel, keeping its
 * aspect, and centres it so the bars on opposite sides are equal. contains tests whether a point
 * lies on the picture, edges included. normalised turns a point into 0 to 1 fractions of the
 * picture and clamps points outside it. wheel_message negates scroll deltas and converts them to
 * lines. wire_button maps the three main GLFW buttons to 0, 1 and 2 and no others.
 */
#include "ui/viewer_geometry.h"

#include <cmath>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace nelvora::ui {
namespace {

struct PictureFitCase {
    const char* name;
    Rect available;
    float picture_w, picture_h;
    Rect expected;
};

class FitPicture : public ::testing::TestWithParam<PictureFitCase> {};

// The scale is the smaller of the width and height ratios. In the wide case 1180 / 1920 gives a
// height of 663.75 in a 700-high panel. In the portrait case 700 / 1920 gives a width of 393.75,
// so each side bar is (1180 - 393.75) / 2 = 393.125.
TEST_P(FitPicture, ScalesToFitCentredWithEqualBars) {
    const PictureFitCase& c = GetParam();
    const Rect r = fit_picture(c.available, c.picture_w, c.picture_h);
    EXPECT_FLOAT_EQ(r.min.x, c.expected.min.x);
    EXPECT_FLOAT_EQ(r.min.y, c.expected.min.y);
    EXPECT_FLOAT_EQ(r.max.x, c.expected.max.x);
    EXPECT_FLOAT_EQ(r.max.y, c.expected.max.y);
    // The bars on opposite sides are equal, and the aspect is kept.
    EXPECT_FLOAT_EQ(r.min.x - c.available.min.x, c.available.max.x - r.max.x);
    EXPECT_FLOAT_EQ(r.min.y - c.available.min.y, c.available.max.y - r.max.y);
    // A tolerance is used because the scaled width and height are rounded separately.
    EXPECT_NEAR(r.width() / r.height(), c.picture_w / c.picture_h, 1e-4);
}

// In the tall panel case the scale is 400 / 1920, so the height is 225 and (800 - 225) / 2 =
// 287.5. A 640×360 picture is scaled up to fill, not left at its own size.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitPicture,
    ::testing::Values(
        // Bars of 18.125 above and below, under a 40-point tool bar.
        PictureFitCase{"wide_panel_bars_above_below", {{0, 40}, {1180, 740}}, 1920, 1080, {{0, 58.125f}, {1180, 721.875f}}},
        PictureFitCase{"tall_panel_bars_above_below", {{0, 0}, {400, 800}}, 1920, 1080, {{0, 287.5f}, {400, 512.5f}}},
        PictureFitCase{"portrait_picture_bars_beside", {{0, 0}, {1180, 700}}, 1080, 1920, {{393.125f, 0}, {786.875f, 700}}},
        PictureFitCase{"scaled_up_to_fill", {{10, 20}, {1290, 740}}, 640, 360, {{10, 20}, {1290, 740}}},
        PictureFitCase{"square_in_offset_panel", {{100, 100}, {300, 200}}, 50, 50, {{150, 100}, {250, 200}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A 400×300 picture whose top-left corner is at (100, 50).
constexpr Rect PICTURE{{100, 50}, {500, 350}};

struct PointCase {
    const char* name;
    Point p;
    bool inside;
    Point fraction;
};

class PointerOnPicture : public ::testing::TestWithParam<PointCase> {};

// For the quarter case, (200 - 100) / 400 = 0.25 and (275 - 50) / 300 = 0.75. Outside points clamp
// on each axis: x 900 gives 1, y -30 gives 0, and x 50 gives 0. Both corners count as inside, but
// 500.5 does not.
TEST_P(PointerOnPicture, ContainsAndNormalises) {
    const PointCase& c = GetParam();
    EXPECT_EQ(contains(PICTURE, c.p), c.inside);
    const Point n = normalised(PICTURE, c.p);
    EXPECT_FLOAT_EQ(n.x, c.fraction.x);
    EXPECT_FLOAT_EQ(n.y, c.fraction.y);
}

INSTANTIATE_TEST_SUITE_P(Cases, PointerOnPicture,
                         ::testing::Values(PointCase{"top_left_corner", {100, 50}, true, {0, 0}},
                                           PointCase{"bottom_right_corner", {500, 350}, true, {1, 1}},
                                           PointCase{"centre", {300, 200}, true, {0.5f, 0.5f}},
                                           PointCase{"quarter", {200, 275}, true, {0.25f, 0.75f}},
                                           PointCase{"fifty_left", {50, 200}, false, {0, 0.5f}},
                                           PointCase{"just_right", {500.5f, 200}, false, {1, 0.5f}},
                                           PointCase{"above_and_beyond", {900, -30}, false, {1, 0}},
                                           PointCase{"below", {300, 351}, false, {0.5f, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WheelCase {
    const char* name;
    float dx, dy;
    WheelUnit unit;
    double expect_dx, expect_dy;
};

class WheelUnits : public ::testing::TestWithParam<WheelCase> {};

// In points, 40 make one line: 120 gives -3 and -80 gives 2. A page is 10 lines. Every delta is
// negated, so a zero becomes -0.0. EXPECT_DOUBLE_EQ treats 0.0 and -0.0 as equal, so signbit is
// checked as well.
TEST_P(WheelUnits, NegatesAndConvertsToLines) {
    const WheelCase& c = GetParam();
    const auto wh = wheel_message(c.dx, c.dy, c.unit);
    EXPECT_DOUBLE_EQ(wh.dx, c.expect_dx);
    EXPECT_DOUBLE_EQ(wh.dy, c.expect_dy);
    EXPECT_EQ(std::signbit(wh.dx), std::signbit(c.expect_dx));
    EXPECT_EQ(std::signbit(wh.dy), std::signbit(c.expect_dy));
}

INSTANTIATE_TEST_SUITE_P(Cases, WheelUnits,
                         ::testing::Values(WheelCase{"points_zero_dx_is_negative_zero", 0, 120, WheelUnit::Points, -0.0, -3.0},
                                           WheelCase{"points_both", -80, 20, WheelUnit::Points, 2.0, -0.5},
                                           WheelCase{"one_line", 0, 1, WheelUnit::Lines, -0.0, -1.0},
                                           WheelCase{"lines_sideways", 2, -1, WheelUnit::Lines, -2.0, 1.0},
                                           WheelCase{"one_page", 0, 1, WheelUnit::Pages, -0.0, -10.0},
                                           WheelCase{"page_up", 0, -1, WheelUnit::Pages, -0.0, 10.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WireButton, MapsGlfwButtonsToWireNumbers) {
    EXPECT_EQ(wire_button(GLFW_MOUSE_BUTTON_LEFT), 0);
    EXPECT_EQ(wire_button(GLFW_MOUSE_BUTTON_MIDDLE), 1);
    EXPECT_EQ(wire_button(GLFW_MOUSE_BUTTON_RIGHT), 2);
    // Buttons past the third map to nullopt, so they have no wire number.
    EXPECT_EQ(wire_button(GLFW_MOUSE_BUTTON_4), std::nullopt);
    EXPECT_EQ(wire_button(GLFW_MOUSE_BUTTON_8), std::nullopt);
}

}  // namespace
}  // namespace nelvora::ui
