// The changed-rows encoder: rows named changed are encoded, the rest are taken as they were, a
// picture that names nothing is encoded whole, a picture that changed nothing goes out as a
// skipped picture; decoded through GStreamer's own H.264 decoder.

#include "capture/x264_change_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "capture/changed_rows_meta.h"
#include "capture_test_support.h"

namespace nelvora {
namespace {

constexpr int PICTURE_WIDTH = 320;
constexpr int PICTURE_HEIGHT = 240;

RowSpans rows(std::initializer_list<RowSpan> spans) {
    RowSpans set;
    for (const RowSpan& span : spans) set.add(span.top, span.bottom);
    return set;
}

TEST(MarkUnchangedMacroblocks, ClearsEveryMacroblockRowAChangedRowTouches) {
    struct Case {
        RowSpans changed;
        std::vector<int> changed_mb_rows;
    };
    // 45 macroblock rows: a 720-row picture.
    const std::vector<Case> cases = {
        {rows({}), {}},
        {rows({{0, 1}}), {0}},
        {rows({{15, 17}}), {0, 1}},
        {rows({{16, 32}}), {1}},
        {rows({{40, 41}, {700, 720}}), {2, 43, 44}},
        {rows({{710, 900}}), {44}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> map(std::size_t(80) * 45, 0xee);
        mark_unchanged_macroblocks(c.changed, 80, 45, map.data());
        for (int row = 0; row < 45; ++row) {
            const bool changed = std::find(c.changed_mb_rows.begin(), c.changed_mb_rows.end(), row) != c.changed_mb_rows.end();
            for (int column = 0; column < 80; ++column) {
                ASSERT_EQ(map[std::size_t(row) * 80 + column], changed ? 0 : 1) << "macroblock row " << row;
            }
        }
    }
}

// An I420 picture of flat 16x16 squares, which the encoder keeps close to exact.
struct Picture {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(std::size_t(PICTURE_WIDTH) * PICTURE_HEIGHT * 3 / 2, 128);
    std::uint8_t* luma(int x, int y) { return bytes.data() + std::size_t(y) * PICTURE_WIDTH + x; }
    void square(int x, int y, std::uint8_t value) {
        for (int row = y; row < y + 16; ++row) std::fill_n(luma(x, row), 16, value);
    }
};

class ChangeEncoder : public ::testing::Test {
protected:
    void SetUp() override {
        testing::init_gst();
        ASSERT_TRUE(register_x264_change_encoder());
        const std::string description =
            "appsrc name=in format=time caps=video/x-raw,format=I420,width=" + std::to_string(PICTURE_WIDTH) +
            ",height=" + std::to_string(PICTURE_HEIGHT) +
            // x264 trusts the map only where the reference is no coarser than the frame: one
            // quantizer throughout keeps refinement out of the way.
            ",framerate=30/1,colorimetry=bt709 ! nelvorax264enc quantizer=30 qp-min=30 bitrate=3000 threads=1 ! "
            "tee name=t ! queue ! h264parse ! avdec_h264 max-threads=1 ! appsink name=out sync=false "
            "t. ! queue ! appsink name=coded sync=false";
        GError* error = nullptr;
        pipeline_ = adopt(gst_parse_launch(description.c_str(), &error));
        ASSERT_TRUE(pipeline_) << (error ? error->message : "");
        appsrc_ = adopt(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "in"));
        appsink_ = adopt(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "out"));
        coded_ = adopt(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "coded"));
        ASSERT_NE(gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    }
    void TearDown() override {
        if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    }

    // Encodes `picture`, with its changed rows when given, and returns the decoded luma.
    std::vector<std::uint8_t> round_trip(const Picture& picture, const std::optional<RowSpans>& changed) {
        GstBuffer* buffer = gst_buffer_new_memdup(picture.bytes.data(), picture.bytes.size());
        if (changed) add_changed_rows(buffer, *changed);
        last_ = GstMiniPtr<GstBuffer>(gst_buffer_ref(buffer));
        return push(buffer);
    }
    // The last picture once more, as the screen feed repeats it: its memory and rows shared.
    std::vector<std::uint8_t> repeat() { return push(gst_buffer_copy(last_.get())); }

    // The units of the last picture out of the encoder.
    std::vector<std::uint8_t> coded() {
        GstMiniPtr<GstSample> sample(gst_app_sink_try_pull_sample(GST_APP_SINK(coded_.get()), 5 * GST_SECOND));
        if (!sample) return {};
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return {};
        std::vector<std::uint8_t> bytes(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
        return bytes;
    }

    std::vector<std::uint8_t> push(GstBuffer* buffer) {
        GST_BUFFER_PTS(buffer) = GstClockTime(frames_++) * GST_SECOND / 30;
        EXPECT_EQ(gst_app_src_push_buffer(GST_APP_SRC(appsrc_.get()), buffer), GST_FLOW_OK);
        GstMiniPtr<GstSample> sample(gst_app_sink_try_pull_sample(GST_APP_SINK(appsink_.get()), 5 * GST_SECOND));
        if (!sample) return {};
        GstVideoInfo info;
        gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get()));
        gchar* colorimetry = gst_video_colorimetry_to_string(&info.colorimetry);
        colorimetry_ = colorimetry ? colorimetry : "";
        g_free(colorimetry);
        GstVideoFrame frame;
        std::vector<std::uint8_t> luma(std::size_t(PICTURE_WIDTH) * PICTURE_HEIGHT);
        if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample.get()), GST_MAP_READ)) return {};
        for (int y = 0; y < PICTURE_HEIGHT; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                              std::size_t(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
            std::copy_n(row, PICTURE_WIDTH, luma.data() + std::size_t(y) * PICTURE_WIDTH);
        }
        gst_video_frame_unmap(&frame);
        return luma;
    }

    // The mean difference of a 16x16 square's decoded luma from `value`.
    static double off_by(const std::vector<std::uint8_t>& luma, int x, int y, int value) {
        double sum = 0;
        for (int row = y; row < y + 16; ++row) {
            for (int column = x; column < x + 16; ++column) sum += std::abs(luma[std::size_t(row) * PICTURE_WIDTH + column] - value);
        }
        return sum / 256;
    }

    GstPtr<GstElement> pipeline_;
    GstPtr<GstElement> appsrc_;
    GstPtr<GstElement> appsink_;
    GstPtr<GstElement> coded_;
    GstMiniPtr<GstBuffer> last_;
    int frames_ = 0;
    std::string colorimetry_;
};

TEST_F(ChangeEncoder, EncodesTheRowsNamedChangedAndTakesTheRestAsTheyWere) {
    Picture picture;
    const auto shade = [](int x, int y) { return std::uint8_t(40 + (x / 16 * 7 + y / 16 * 13) % 160); };
    for (int y = 0; y < PICTURE_HEIGHT; y += 16) {
        for (int x = 0; x < PICTURE_WIDTH; x += 16) picture.square(x, y, shade(x, y));
    }
    // The first picture, then repeats of it.
    ASSERT_FALSE(round_trip(picture, std::nullopt).empty());
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(repeat().empty());
    // The viewer's conversion reads the matrix and range from the stream.
    EXPECT_EQ(colorimetry_, "bt709");

    // Two squares change; only the first one's rows are named.
    picture.square(64, 48, 230);
    picture.square(128, 160, 20);
    auto luma = round_trip(picture, rows({{48, 64}}));
    ASSERT_FALSE(luma.empty());
    EXPECT_LT(off_by(luma, 64, 48, 230), 8.0);
    EXPECT_LT(off_by(luma, 128, 160, shade(128, 160)), 8.0) << "rows not named changed were encoded anyway";

    // Without a meta the picture may differ anywhere: all of it is encoded.
    luma = round_trip(picture, std::nullopt);
    ASSERT_FALSE(luma.empty());
    EXPECT_LT(off_by(luma, 128, 160, 20), 8.0);
    EXPECT_LT(off_by(luma, 64, 48, 230), 8.0);
}

// The nal_ref_idc of each slice in `units` (Annex B).
std::vector<int> slice_references(const std::vector<std::uint8_t>& units) {
    std::vector<int> found;
    for (std::size_t i = 0; i + 3 < units.size(); ++i) {
        if (units[i] == 0 && units[i + 1] == 0 && units[i + 2] == 1) {
            const int type = units[i + 3] & 0x1f;
            if (type == 1 || type == 5) found.push_back(units[i + 3] >> 5 & 3);
        }
    }
    return found;
}

TEST_F(ChangeEncoder, APictureThatChangedNothingIsSkippedAndKeptByNothing) {
    Picture picture;
    picture.square(32, 32, 200);
    ASSERT_FALSE(round_trip(picture, std::nullopt).empty());
    ASSERT_FALSE(coded().empty());
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(repeat().empty());
        // A repeat refines the picture: x264's, kept as a reference.
        EXPECT_EQ(slice_references(coded()), std::vector<int>{2}) << "repeat " << i;
    }

    // Rows said to change that hold what they held, twice (a redraw, a space typed): the first
    // goes out skipped, the second must be x264's, as a skipped picture may not follow one.
    for (int i = 0; i < 2; ++i) {
        auto luma = round_trip(picture, rows({{32, 48}}));
        ASSERT_FALSE(luma.empty());
        EXPECT_LT(off_by(luma, 32, 32, 200), 8.0);
        EXPECT_LT(off_by(luma, 96, 96, 128), 8.0);
        const auto units = coded();
        EXPECT_EQ(slice_references(units), std::vector<int>{i == 0 ? 0 : 2}) << "picture " << i;
        if (i == 0) {
            EXPECT_LT(units.size(), 32u);
        }
    }

    // After a skipped picture x264 goes on from its own last one: a change and the pictures
    // around it decode right.
    auto luma = round_trip(picture, rows({}));
    EXPECT_EQ(slice_references(coded()), std::vector<int>{0});
    picture.square(160, 96, 40);
    luma = round_trip(picture, rows({{96, 112}}));
    ASSERT_FALSE(luma.empty());
    EXPECT_EQ(slice_references(coded()), std::vector<int>{2});
    EXPECT_LT(off_by(luma, 160, 96, 40), 8.0);
    EXPECT_LT(off_by(luma, 32, 32, 200), 8.0);
    luma = repeat();
    ASSERT_FALSE(luma.empty());
    EXPECT_LT(off_by(luma, 160, 96, 40), 8.0);

    // A picture with a row that really changed is encoded, however few pixels differ.
    picture.luma(300, 200)[0] = 0;
    round_trip(picture, rows({{200, 201}}));
    EXPECT_EQ(slice_references(coded()), std::vector<int>{2});
}

}  // namespace
}  // namespace nelvora
