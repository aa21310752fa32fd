/*
 * Feeds sample_to_rgba GstSamples whose buffers hold the bytes 0, 1, 2 and so on, and checks the
 * frame it returns byte for byte, whether it points into the buffer or at a copy, and when it
 * returns nothing. make_sample builds each sample from caps text, a size and an optional one-plane
 * video meta; buffer_bytes finds plane 0 in the buffer; the CASES table drives one test, and
 * further tests cover the frame's hold on the buffer, the pixel word layout and a sample with no
 * buffer.
 */
#include "peer/sample_to_rgba.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/gst_ptr.h"
#include "decode/frame_bytes.h"

namespace nelvora {
namespace {

// Only plane 0 is described; a stride smaller than a row or negative makes rows overlap or run
// backwards.
struct Layout {  // a GstVideoMeta that overrides the caps' tight layout
    guint width;
    guint height;
    gsize offset;
    gint stride;
};

// Buffer bytes are 0, 1, 2, ... so each output byte names the input byte it came from.
GstMiniPtr<GstSample> make_sample(const char* caps_text, std::size_t size, std::optional<Layout> layout) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    // Every case is at most 32 bytes, so each byte equals its own index.
    for (std::size_t i = 0; i < size; ++i) map.data[i] = static_cast<std::uint8_t>(i);
    gst_buffer_unmap(buffer, &map);
    if (layout) {
        // Plane 0 gets the layout's offset and stride; the other entries stay zero and the meta
        // declares one plane.
        gsize offsets[GST_VIDEO_MAX_PLANES] = {layout->offset};
        gint strides[GST_VIDEO_MAX_PLANES] = {layout->stride};
        // The meta's format is read from the caps, so every case with a layout also has caps.
        GstVideoInfo info;
        GstMiniPtr<GstCaps> caps(gst_caps_from_string(caps_text));
        gst_video_info_from_caps(&info, caps.get());
        gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_INFO_FORMAT(&info), layout->width,
                                       layout->height, 1, offsets, strides);
    }
    // A null caps text gives a sample without caps, for the "no caps" case.
    GstMiniPtr<GstCaps> caps(caps_text ? gst_caps_from_string(caps_text) : nullptr);
    GstMiniPtr<GstSample> sample(gst_sample_new(buffer, caps.get(), nullptr, nullptr));
    // The sample holds its own reference, so this leaves it the buffer's only owner, which the
    // finalization test relies on.
    gst_buffer_unref(buffer);
    return sample;
}

// Where plane 0 of the sample's buffer lies, to tell a frame that shows it from a copy.
const std::uint8_t* buffer_bytes(GstSample* sample, gsize offset) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return nullptr;
    const std::uint8_t* bytes = map.data + offset;
    // The address is only compared afterwards, never read.
    gst_buffer_unmap(buffer, &map);
    return bytes;
}

// Expected bytes run row by row at width times 4 bytes, without padding.
struct Case {
    const char* name;
    const char* caps;
    std::size_t size;
    std::optional<Layout> layout;
    std::optional<std::vector<std::uint8_t>> expected;  // none: no frame
    bool shown_in_place = false;                        // the frame reads the buffer itself
};

const char* const RGBA_3X2 = "video/x-raw,format=RGBA,width=3,height=2,framerate=0/1";
const char* const RGBX_3X2 = "video/x-raw,format=RGBx,width=3,height=2,framerate=0/1";

// Row 0 is bytes 0..11, bytes 12..15 are padding, row 1 starts at 16.
const std::vector<std::uint8_t> PADDED_RGBA_3X2 = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
};
// Padding bytes 12 to 15 are skipped and each fourth byte is set to 255.
const std::vector<std::uint8_t> PADDED_RGBX_3X2 = {
    0,  1,  2,  255, 4,  5,  6,  255, 8,  9,  10, 255,
    16, 17, 18, 255, 20, 21, 22, 255, 24, 25, 26, 255,
};

// Worked examples: stride 14 for width 3 puts row 1 at byte 14, giving 14 to 25; stride 16 with 28
// bytes ends row 1 exactly at 16 + 12 = 28, while 27 bytes is one short and yields no frame;
// stride 4 starts row 1 at byte 4, inside row 0, so the rows are copied instead of shown in place;
// a negative stride on a single row is never applied.
const Case CASES[] = {
    // The converter writes RGBA opaque, so it is shown as it lies, its fourth byte and all.
    {"tight RGBA shown in place", "video/x-raw,format=RGBA,width=2,height=2,framerate=0/1", 16, std::nullopt,
     std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, true},
    {"tight RGBx copied with alpha 255", "video/x-raw,format=RGBx,width=1,height=2,framerate=0/1", 8, std::nullopt,
     std::vector<std::uint8_t>{0, 1, 2, 255, 4, 5, 6, 255}},
    {"RGBA stride 16 for width 3 keeps its stride", RGBA_3X2, 32, Layout{3, 2, 0, 16}, PADDED_RGBA_3X2, true},
    {"RGBA stride 14, not whole pixels", RGBA_3X2, 28, Layout{3, 2, 0, 14},
     std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25},
     true},
    {"RGBx stride 16 for width 3 skips the padding, alpha 255", RGBX_3X2, 32, Layout{3, 2, 0, 16}, PADDED_RGBX_3X2},
    {"last row ends exactly at the buffer end", RGBA_3X2, 28, Layout{3, 2, 0, 16}, PADDED_RGBA_3X2, true},
    {"plane 0 at an offset", "video/x-raw,format=RGBA,width=1,height=2,framerate=0/1", 24, Layout{1, 2, 8, 8},
     std::vector<std::uint8_t>{8, 9, 10, 11, 16, 17, 18, 19}, true},
    {"RGBx plane 0 at an offset with tight rows", "video/x-raw,format=RGBx,width=1,height=2,framerate=0/1", 16,
     Layout{1, 2, 8, 4}, std::vector<std::uint8_t>{8, 9, 10, 255, 12, 13, 14, 255}},
    {"rows that overlap are copied apart", RGBA_3X2, 16, Layout{3, 2, 0, 4},
     std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {"one row with a negative stride", "video/x-raw,format=RGBA,width=2,height=1,framerate=0/1", 8,
     Layout{2, 1, 0, -8}, std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}, true},
    {"meta larger than the caps: the caps' size counts", "video/x-raw,format=RGBA,width=1,height=1,framerate=0/1", 32,
     Layout{2, 2, 0, 16}, std::vector<std::uint8_t>{0, 1, 2, 3}, true},
    {"last row one byte short", RGBA_3X2, 27, Layout{3, 2, 0, 16}, std::nullopt},
    {"RGBx last row one byte short", RGBX_3X2, 27, Layout{3, 2, 0, 16}, std::nullopt},
    {"negative stride reaches before plane 0", RGBA_3X2, 32, Layout{3, 2, 16, -16}, std::nullopt},
    {"tight buffer too small", "video/x-raw,format=RGBA,width=2,height=2,framerate=0/1", 15, std::nullopt,
     std::nullopt},
    {"BGRA would swap red and blue", "video/x-raw,format=BGRA,width=1,height=1,framerate=0/1", 4, std::nullopt,
     std::nullopt},
    {"caps that are not video", "audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved", 16,
     std::nullopt, std::nullopt},
    {"no caps", nullptr, 16, std::nullopt, std::nullopt},
};

TEST(SampleToRgba, Cases) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        auto sample = make_sample(c.caps, c.size, c.layout);
        // Returns an empty optional when the sample cannot be shown as RGBA.
        auto frame = sample_to_rgba(sample.get());
        if (!c.expected) {
            EXPECT_FALSE(frame.has_value());
            continue;
        }
        ASSERT_TRUE(frame.has_value());
        // Holds even where the meta's stride was 4 or negative: the returned stride always covers
        // a whole row.
        EXPECT_GE(frame->stride, frame->width * 4);
        EXPECT_EQ(frame_bytes(*frame), *c.expected);
        // Plane 0 lies at the layout's offset, or at byte 0 when the caps' tight layout applies.
        const std::uint8_t* plane = buffer_bytes(sample.get(), c.layout ? c.layout->offset : 0);
        EXPECT_EQ(frame->data == plane, c.shown_in_place);
    }
}

// The frame holds the buffer mapped after the sample is gone, and its last copy lets it go.
TEST(SampleToRgba, FrameKeepsTheBufferUntilItsLastCopyGoes) {
    auto sample = make_sample(RGBA_3X2, 32, Layout{3, 2, 0, 16});
    bool finalized = false;
    // The weak-ref callback runs when the buffer is finalized and sets the flag.
    gst_mini_object_weak_ref(GST_MINI_OBJECT(gst_sample_get_buffer(sample.get())),
                             [](gpointer flag, GstMiniObject*) { *static_cast<bool*>(flag) = true; }, &finalized);
    auto frame = sample_to_rgba(sample.get());
    ASSERT_TRUE(frame.has_value());
    // Dropping the sample must not free the buffer while the frame still reads it.
    sample.reset();
    EXPECT_FALSE(finalized);
    RgbaFrame copy = *frame;
    frame.reset();
    EXPECT_FALSE(finalized);
    EXPECT_EQ(frame_bytes(copy), PADDED_RGBA_3X2);  // under ASan: read after the sample was released
    // Assigning an empty frame drops the last copy, which releases the buffer.
    copy = RgbaFrame{};
    EXPECT_TRUE(finalized);
}

TEST(SampleToRgba, SizeAndPixelValue) {
    auto sample = make_sample(RGBX_3X2, 32, Layout{3, 2, 0, 16});
    auto frame = sample_to_rgba(sample.get());
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width, 3u);
    EXPECT_EQ(frame->height, 2u);
    // Red in the lowest byte, alpha in the highest, as the window's texture upload expects.
    if constexpr (std::endian::native == std::endian::little) {
        // Pixel 1 of row 0 is bytes 4, 5 and 6 with the padding byte replaced by 255, which reads
        // as 0xFF060504 in a little-endian word.
        EXPECT_EQ(frame->pixel(1, 0), 0xFF060504u);
    }
}

TEST(SampleToRgba, SampleWithoutBuffer) {
    GstMiniPtr<GstCaps> caps(gst_caps_from_string(RGBA_3X2));
    // A sample with valid caps but no buffer must still give no frame.
    GstMiniPtr<GstSample> sample(gst_sample_new(nullptr, caps.get(), nullptr, nullptr));
    EXPECT_FALSE(sample_to_rgba(sample.get()).has_value());
}

}  // namespace
}  // namespace nelvora
