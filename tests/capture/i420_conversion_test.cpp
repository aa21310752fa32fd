// The screen feed's BGRx to I420 conversion: known colours, videoconvert's own result on a
// whole picture, and rectangles that change only themselves.

#include "capture/i420_conversion.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "capture_test_support.h"
#include "core/gst_ptr.h"

namespace nelvora {
namespace {

// A BGRx picture and an I420 one of the same size, laid out as GStreamer lays them out.
struct Pictures {
    GstVideoInfo bgrx_info;
    GstVideoInfo i420_info;
    std::vector<std::uint8_t> bgrx;
    std::vector<std::uint8_t> i420;

    Pictures(int width, int height) {
        gst_video_info_set_format(&bgrx_info, GST_VIDEO_FORMAT_BGRx, width, height);
        gst_video_info_set_format(&i420_info, GST_VIDEO_FORMAT_I420, width, height);
        gst_video_colorimetry_from_string(&i420_info.colorimetry, I420_COLORIMETRY);
        bgrx.resize(bgrx_info.size);
        i420.resize(i420_info.size);
    }
    int width() const { return GST_VIDEO_INFO_WIDTH(&bgrx_info); }
    int height() const { return GST_VIDEO_INFO_HEIGHT(&bgrx_info); }
    BgrxPicture from() const { return {bgrx.data(), width(), height(), GST_VIDEO_INFO_PLANE_STRIDE(&bgrx_info, 0)}; }
    I420Picture to() {
        I420Picture picture;
        for (int plane = 0; plane < 3; ++plane) {
            picture.planes[plane] = i420.data() + GST_VIDEO_INFO_PLANE_OFFSET(&i420_info, plane);
            picture.strides[plane] = GST_VIDEO_INFO_PLANE_STRIDE(&i420_info, plane);
        }
        return picture;
    }
    void convert(PixelRect rect) { convert_to_i420(from(), to(), rect); }
    void convert_all() { convert({0, 0, width(), height()}); }
    std::uint32_t& pixel(int x, int y) {
        return *reinterpret_cast<std::uint32_t*>(bgrx.data() + std::size_t(y) * from().stride + std::size_t(x) * 4);
    }
    std::uint8_t sample(int plane, int x, int y) {
        return to().planes[plane][std::size_t(y) * to().strides[plane] + std::size_t(x)];
    }
    // Random pixels: every rounding in the conversion shows.
    void fill_noise(unsigned seed) {
        std::mt19937 random(seed);
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) pixel(x, y) = random() & 0xffffff;
        }
    }
};

struct KnownColour {
    const char* name;
    std::uint32_t rgb;
    int y, u, v;  // BT.709, limited range
};

TEST(I420Conversion, GivesTheKnownValuesOfFlatColours) {
    const KnownColour colours[] = {
        {"black", 0x000000, 16, 128, 128},   {"white", 0xffffff, 235, 128, 128}, {"grey", 0x808080, 126, 128, 128},
        {"red", 0xff0000, 63, 102, 240},     {"green", 0x00ff00, 173, 42, 26},   {"blue", 0x0000ff, 32, 240, 118},
        {"yellow", 0xffff00, 219, 16, 138},
    };
    for (const KnownColour& colour : colours) {
        Pictures pictures(6, 4);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 6; ++x) pictures.pixel(x, y) = colour.rgb;
        }
        pictures.convert_all();
        // Grey stays grey exactly; the rest within one of the published values.
        const int tolerance = colour.u == 128 ? 0 : 1;
        EXPECT_NEAR(pictures.sample(0, 5, 3), colour.y, 1) << colour.name;
        EXPECT_NEAR(pictures.sample(1, 2, 1), colour.u, tolerance) << colour.name;
        EXPECT_NEAR(pictures.sample(2, 0, 0), colour.v, tolerance) << colour.name;
    }
}

// videoconvert's I420 of the same BGRx picture.
std::vector<std::uint8_t> videoconvert(Pictures& pictures) {
    std::vector<std::uint8_t> out(pictures.i420.size());
    GstVideoFrame in_frame{}, out_frame{};
    GstMiniPtr<GstBuffer> in(gst_buffer_new_wrapped_full(GstMemoryFlags(0), pictures.bgrx.data(), pictures.bgrx.size(), 0,
                                                     pictures.bgrx.size(), nullptr, nullptr));
    GstMiniPtr<GstBuffer> made(
        gst_buffer_new_wrapped_full(GstMemoryFlags(0), out.data(), out.size(), 0, out.size(), nullptr, nullptr));
    if (!gst_video_frame_map(&in_frame, &pictures.bgrx_info, in.get(), GST_MAP_READ)) return {};
    if (!gst_video_frame_map(&out_frame, &pictures.i420_info, made.get(), GST_MAP_WRITE)) return {};
    GstVideoConverter* converter = gst_video_converter_new(&pictures.bgrx_info, &pictures.i420_info, nullptr);
    if (converter) gst_video_converter_frame(converter, &in_frame, &out_frame);
    if (converter) gst_video_converter_free(converter);
    gst_video_frame_unmap(&in_frame);
    gst_video_frame_unmap(&out_frame);
    return converter ? out : std::vector<std::uint8_t>{};
}

// A screen's kind of picture: lines of light "glyphs" with softened edges on a dark ground,
// and flat coloured boxes.
void fill_screen_like(Pictures& pictures) {
    std::mt19937 random(3);
    const std::uint32_t boxes[] = {0xc03020, 0x2050d0, 0x30a040, 0xf0f0f0};
    for (int y = 0; y < pictures.height(); ++y) {
        for (int x = 0; x < pictures.width(); ++x) {
            std::uint32_t colour = 0x202830;
            if ((y / 16) % 2 == 0 && y % 16 < 12) {
                const unsigned ink = random() % 8;
                if (ink < 2) colour = 0xd0d0d0;
                else if (ink == 2) colour = 0x787c80;  // an anti-aliased edge
            }
            if (x % 300 > 200 && y % 200 > 120) colour = boxes[(x / 300 + y / 200) % 4];
            pictures.pixel(x, y) = colour;
        }
    }
}

struct WholeCase {
    const char* name;
    int width, height;
    bool noise;
    int most;  // the largest difference allowed
};

void PrintTo(const WholeCase& c, std::ostream* out) { *out << c.name; }

class I420Whole : public ::testing::TestWithParam<WholeCase> {};

// Random pixels show every rounding: videoconvert's own results are up to about 1 off the
// nearest value there, so the two may differ by 2. A wrong matrix, range or chroma siting
// differs by far more.
TEST_P(I420Whole, AgreesWithVideoconvert) {
    testing::init_gst();
    const WholeCase& c = GetParam();
    Pictures ours(c.width, c.height);
    if (c.noise) ours.fill_noise(7);
    else fill_screen_like(ours);
    ours.convert_all();
    const std::vector<std::uint8_t> theirs = videoconvert(ours);
    ASSERT_EQ(theirs.size(), ours.i420.size());

    int worst = 0;
    std::size_t worst_at = 0, off_by_one = 0;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
        const int difference = std::abs(int(ours.i420[i]) - int(theirs[i]));
        off_by_one += difference > 0;
        if (difference > worst) worst = difference, worst_at = i;
    }
    EXPECT_LE(worst, c.most) << "byte " << worst_at << " of " << theirs.size();
    // Even on noise, most samples are the same.
    EXPECT_LT(off_by_one, theirs.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Pictures, I420Whole,
                         ::testing::Values(WholeCase{"screen_720p", 1280, 720, false, 1},
                                           WholeCase{"screen_odd_width", 1919, 1080, false, 1},
                                           WholeCase{"screen_odd_height", 1280, 721, false, 1},
                                           WholeCase{"noise_720p", 1280, 720, true, 2},
                                           WholeCase{"noise_odd_width", 1919, 1080, true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RectCase {
    const char* name;
    int width, height;
    PixelRect rect;
};

void PrintTo(const RectCase& c, std::ostream* out) { *out << c.name; }

class I420Rect : public ::testing::TestWithParam<RectCase> {};

// A rectangle converted after its pixels changed is what a whole conversion of the new picture
// gives inside it, and the rest keeps what the earlier conversion gave.
TEST_P(I420Rect, ChangesOnlyItselfAndAgreesWithAWholeConversion) {
    const RectCase& c = GetParam();
    Pictures before(c.width, c.height);
    before.fill_noise(1);
    before.convert_all();
    Pictures changed(c.width, c.height);
    changed.fill_noise(2);

    Pictures partial(c.width, c.height);
    partial.bgrx = before.bgrx;
    partial.i420 = before.i420;
    for (int y = c.rect.top; y < c.rect.bottom; ++y) {
        for (int x = c.rect.left; x < c.rect.right; ++x) partial.pixel(x, y) = changed.pixel(x, y);
    }
    partial.convert(c.rect);
    Pictures whole(c.width, c.height);
    whole.bgrx = partial.bgrx;
    whole.convert_all();

    int inside_samples = 0;
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        const int plane_width = (c.width + shift) >> shift, plane_height = (c.height + shift) >> shift;
        for (int y = 0; y < plane_height; ++y) {
            for (int x = 0; x < plane_width; ++x) {
                // A chroma sample belongs to the rectangle when the pixel it is sited on does.
                const bool inside = (x << shift) >= c.rect.left && (x << shift) < c.rect.right &&
                                    (y << shift) >= c.rect.top && (y << shift) < c.rect.bottom;
                inside_samples += inside;
                const std::uint8_t want = inside ? whole.sample(plane, x, y) : before.sample(plane, x, y);
                ASSERT_EQ(partial.sample(plane, x, y), want)
                    << (inside ? "inside" : "outside") << ", plane " << plane << " at " << x << "," << y;
            }
        }
    }
    EXPECT_GT(inside_samples, 0);
}

INSTANTIATE_TEST_SUITE_P(Rects, I420Rect,
                         ::testing::Values(RectCase{"inside", 64, 32, {10, 4, 30, 12}},
                                           RectCase{"left_edge", 64, 32, {0, 0, 8, 6}},
                                           RectCase{"right_edge", 64, 32, {40, 10, 64, 32}},
                                           RectCase{"full_width_band", 64, 32, {0, 14, 64, 20}},
                                           RectCase{"odd_picture_corner", 33, 17, {20, 10, 33, 17}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvora
