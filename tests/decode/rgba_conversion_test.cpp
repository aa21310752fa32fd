// The decoded picture's I420 to RGBA conversion against GStreamer's own converter (the code
// videoconvert runs) for both matrices, on a screen's kind of picture and on noise.

#include "peer/rgba_conversion.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/gst_ptr.h"
#include "decode/reference_rgba.h"

namespace nelvora {
namespace {

// An I420 picture laid out as GStreamer lays it out, and its RGBA conversion.
struct Picture {
    GstVideoInfo i420_info;
    GstVideoInfo rgba_info;
    std::vector<std::uint8_t> i420;

    Picture(int width, int height, const char* colorimetry) {
        gst_video_info_set_format(&i420_info, GST_VIDEO_FORMAT_I420, width, height);
        gst_video_colorimetry_from_string(&i420_info.colorimetry, colorimetry);
        gst_video_info_set_format(&rgba_info, GST_VIDEO_FORMAT_RGBA, width, height);
        i420.resize(i420_info.size);
    }
    int width() const { return GST_VIDEO_INFO_WIDTH(&i420_info); }
    int height() const { return GST_VIDEO_INFO_HEIGHT(&i420_info); }
    std::uint8_t& sample(int plane, int x, int y) {
        return i420[GST_VIDEO_INFO_PLANE_OFFSET(&i420_info, plane) +
                    std::size_t(y) * GST_VIDEO_INFO_PLANE_STRIDE(&i420_info, plane) + std::size_t(x)];
    }
    int plane_width(int plane) const { return plane == 0 ? width() : (width() + 1) / 2; }
    int plane_height(int plane) const { return plane == 0 ? height() : (height() + 1) / 2; }

    // Every sample random, far outside the colours a picture holds: every rounding and clamp shows.
    void fill_noise(unsigned seed) {
        std::mt19937 random(seed);
        for (std::uint8_t& byte : i420) byte = std::uint8_t(random());
    }
    // A screen's kind: light text on a dark ground (luma only, grey chroma) and flat coloured
    // boxes whose edges fall on odd and even pixels.
    void fill_screen_like() {
        std::mt19937 random(3);
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) {
                const bool ink = (y / 16) % 2 == 0 && y % 16 < 12 && random() % 8 < 3;
                sample(0, x, y) = ink ? std::uint8_t(160 + random() % 76) : 36;
            }
        }
        const std::uint8_t boxes[][3] = {{81, 90, 240}, {60, 200, 110}, {140, 80, 70}, {220, 128, 128}};
        for (int plane = 1; plane < 3; ++plane) {
            for (int y = 0; y < plane_height(plane); ++y) {
                for (int x = 0; x < plane_width(plane); ++x) sample(plane, x, y) = 128;
            }
        }
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) {
                if (x % 150 < 97 || y % 100 < 61) continue;
                const auto& box = boxes[(x / 150 + y / 100) % 4];
                sample(0, x, y) = box[0];
                sample(1, x / 2, y / 2) = box[1];
                sample(2, x / 2, y / 2) = box[2];
            }
        }
    }

    std::vector<std::uint8_t> ours(YuvMatrix matrix) {
        std::vector<std::uint8_t> out(rgba_info.size, 0);
        I420Source from;
        for (int plane = 0; plane < 3; ++plane) {
            from.planes[plane] = i420.data() + GST_VIDEO_INFO_PLANE_OFFSET(&i420_info, plane);
            from.strides[plane] = GST_VIDEO_INFO_PLANE_STRIDE(&i420_info, plane);
        }
        from.width = width();
        from.height = height();
        const RgbaTarget to{out.data(), GST_VIDEO_INFO_PLANE_STRIDE(&rgba_info, 0)};
        // In two bands, as two threads would convert it.
        convert_to_rgba(from, matrix, to, 0, height() / 3);
        convert_to_rgba(from, matrix, to, height() / 3, height());
        return out;
    }

    std::vector<std::uint8_t> theirs() { return reference_rgba(i420_info, i420); }
};

struct RgbaCase {
    const char* name;
    const char* colorimetry;
    YuvMatrix matrix;
    int width, height;
    bool noise;
};

void PrintTo(const RgbaCase& c, std::ostream* out) { *out << c.name; }

class RgbaConversion : public ::testing::TestWithParam<RgbaCase> {};

// The same arithmetic as GStreamer's, so the same bytes: the picture looks as it did. A wrong
// matrix, range, rounding or chroma siting shows at once on noise.
TEST_P(RgbaConversion, AgreesWithGstreamersConverter) {
    const RgbaCase& c = GetParam();
    Picture picture(c.width, c.height, c.colorimetry);
    if (c.noise) picture.fill_noise(7);
    else picture.fill_screen_like();
    const std::vector<std::uint8_t> ours = picture.ours(c.matrix);
    const std::vector<std::uint8_t> theirs = picture.theirs();
    ASSERT_EQ(theirs.size(), ours.size());

    const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&picture.rgba_info, 0);
    int worst = 0;
    std::string worst_at;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width * 4; ++x) {
            const std::size_t i = std::size_t(y) * stride + x;
            if (x % 4 == 3) {
                ASSERT_EQ(ours[i], 255) << "alpha at " << x / 4 << "," << y;
                continue;
            }
            const int difference = std::abs(int(ours[i]) - int(theirs[i]));
            if (difference > worst) {
                worst = difference;
                worst_at = "pixel " + std::to_string(x / 4) + "," + std::to_string(y) + " channel " +
                           std::to_string(x % 4) + ": " + std::to_string(ours[i]) + " against " +
                           std::to_string(theirs[i]);
            }
        }
    }
    EXPECT_EQ(worst, 0) << worst_at;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, RgbaConversion,
    ::testing::Values(RgbaCase{"bt709_screen_720p", "bt709", YuvMatrix::bt709, 1280, 720, false},
                      RgbaCase{"bt709_noise_odd_size", "bt709", YuvMatrix::bt709, 1279, 719, true},
                      RgbaCase{"bt709_screen_odd_size", "bt709", YuvMatrix::bt709, 333, 101, false},
                      RgbaCase{"bt601_screen_720p", "bt601", YuvMatrix::bt601, 1280, 720, false},
                      RgbaCase{"bt601_noise_odd_size", "bt601", YuvMatrix::bt601, 1279, 719, true},
                      RgbaCase{"bt601_noise_tiny", "bt601", YuvMatrix::bt601, 3, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvora
