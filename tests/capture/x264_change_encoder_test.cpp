// The changed-rows encoder: rows named changed are encoded, the rest are taken as they were, a
// picture that names nothing is encoded whole, a picture that changed nothing goes out as a
// skipped picture; decoded through GStreamer's own H.264 decoder.

#include "capture/x264_change_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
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
    std::uint8_t* cr(int x, int y) {
        return bytes.data() + std::size_t(PICTURE_WIDTH) * PICTURE_HEIGHT * 5 / 4 + std::size_t(y / 2) * PICTURE_WIDTH / 2 + x / 2;
    }
    void square(int x, int y, std::uint8_t value) {
        for (int row = y; row < y + 16; ++row) std::fill_n(luma(x, row), 16, value);
    }
};

class ChangeEncoder : public ::testing::Test {
protected:
    virtual std::string settings() const { return "quantizer=30 qp-min=30"; }
    void SetUp() override {
        testing::init_gst();
        ASSERT_TRUE(register_x264_change_encoder());
        const std::string description =
            "appsrc name=in format=time caps=video/x-raw,format=I420,width=" + std::to_string(PICTURE_WIDTH) +
            ",height=" + std::to_string(PICTURE_HEIGHT) +
            // x264 trusts the map only where the reference is no coarser than the frame: one
            // quantizer throughout keeps refinement out of the way. Two threads: two slices.
            ",framerate=30/1,colorimetry=bt709 ! nelvorax264enc name=enc " + settings() + " bitrate=3000 threads=2 ! "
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
        cr_.resize(std::size_t(PICTURE_WIDTH / 2) * PICTURE_HEIGHT / 2);
        for (int y = 0; y < PICTURE_HEIGHT / 2; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 2)) +
                              std::size_t(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 2);
            std::copy_n(row, PICTURE_WIDTH / 2, cr_.data() + std::size_t(y) * PICTURE_WIDTH / 2);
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

    // What the encoder says of its last picture: at or below its quality.
    bool refined() {
        auto encoder = adopt(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "enc"));
        gboolean value = FALSE;
        g_object_get(encoder.get(), REFINED_PROPERTY, &value, nullptr);
        return value == TRUE;
    }

    GstPtr<GstElement> pipeline_;
    GstPtr<GstElement> appsrc_;
    GstPtr<GstElement> appsink_;
    GstPtr<GstElement> coded_;
    GstMiniPtr<GstBuffer> last_;
    std::vector<std::uint8_t> cr_;  // the last decoded picture's Cr plane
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
    EXPECT_TRUE(refined()) << "one quantizer throughout: every picture is at its quality";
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

// The nal_ref_idc values of the slices in `units` (Annex B).
std::set<int> slice_references(const std::vector<std::uint8_t>& units) {
    std::set<int> found;
    for (std::size_t i = 0; i + 3 < units.size(); ++i) {
        if (units[i] == 0 && units[i + 1] == 0 && units[i + 2] == 1) {
            const int type = units[i + 3] & 0x1f;
            if (type == 1 || type == 5) found.insert(units[i + 3] >> 5 & 3);
        }
    }
    return found;
}

TEST_F(ChangeEncoder, APictureThatChangedLittleGoesOutAsItIsKeptByNothing) {
    Picture picture;
    picture.square(32, 32, 200);
    ASSERT_FALSE(round_trip(picture, std::nullopt).empty());
    ASSERT_FALSE(coded().empty());
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(repeat().empty());
        // A repeat refines the picture: x264's, kept as a reference.
        EXPECT_EQ(slice_references(coded()), std::set<int>{2}) << "repeat " << i;
    }

    // Rows said to change that hold what they held, twice in a row (a redraw, a space typed):
    // x264's last picture again, a few bytes each.
    for (int i = 0; i < 2; ++i) {
        auto luma = round_trip(picture, rows({{32, 48}}));
        ASSERT_FALSE(luma.empty());
        EXPECT_LT(off_by(luma, 32, 32, 200), 8.0);
        EXPECT_LT(off_by(luma, 96, 96, 128), 8.0);
        const auto units = coded();
        EXPECT_EQ(slice_references(units), std::set<int>{0}) << "picture " << i;
        EXPECT_LT(units.size(), 40u);
    }

    // A square and a pixel change: sent as they are, exactly.
    picture.square(160, 96, 40);
    picture.luma(300, 200)[0] = 0;
    *picture.cr(170, 100) = 250;
    auto luma = round_trip(picture, rows({{96, 112}, {200, 201}}));
    ASSERT_FALSE(luma.empty());
    EXPECT_EQ(slice_references(coded()), std::set<int>{0});
    EXPECT_EQ(off_by(luma, 160, 96, 40), 0.0);
    EXPECT_EQ(luma[std::size_t(200) * PICTURE_WIDTH + 300], 0);
    EXPECT_EQ(cr_[std::size_t(50) * PICTURE_WIDTH / 2 + 85], 250);
    EXPECT_LT(off_by(luma, 32, 32, 200), 8.0);

    // The next picture, naming only its own rows, is x264's last again with every block changed
    // since: the earlier ones stay.
    picture.square(32, 160, 90);
    luma = round_trip(picture, rows({{160, 176}}));
    ASSERT_FALSE(luma.empty());
    EXPECT_EQ(slice_references(coded()), std::set<int>{0});
    EXPECT_EQ(off_by(luma, 32, 160, 90), 0.0);
    EXPECT_EQ(off_by(luma, 160, 96, 40), 0.0) << "a block sent without x264 was lost by the next";

    // The repeat goes to x264, told of every row changed since its last picture.
    luma = repeat();
    ASSERT_FALSE(luma.empty());
    EXPECT_EQ(slice_references(coded()), std::set<int>{2});
    EXPECT_LT(off_by(luma, 32, 160, 90), 8.0);
    EXPECT_LT(off_by(luma, 160, 96, 40), 8.0) << "x264 was not told of the rows sent without it";

    // More than a few macroblocks changed: x264's.
    for (int x = 0; x < PICTURE_WIDTH; x += 16) picture.square(x, 208, 60);
    luma = round_trip(picture, rows({{208, 224}}));
    ASSERT_FALSE(luma.empty());
    EXPECT_EQ(slice_references(coded()), std::set<int>{2});
    EXPECT_LT(off_by(luma, 144, 208, 60), 8.0);
    EXPECT_LT(off_by(luma, 160, 96, 40), 8.0);
}

// Never as fine as it is asked to be: every picture stays x264's, to refine it.
class CoarseChangeEncoder : public ChangeEncoder {
protected:
    std::string settings() const override { return "quantizer=24 qp-min=30"; }
};

TEST_F(CoarseChangeEncoder, APictureCoarserThanItsQualityIsLeftToX264) {
    Picture picture;
    ASSERT_FALSE(round_trip(picture, std::nullopt).empty());
    coded();
    ASSERT_FALSE(repeat().empty());
    coded();
    // However small its frames, the feed is not to take this picture as settled.
    EXPECT_FALSE(refined());
    picture.square(32, 32, 200);
    auto luma = round_trip(picture, rows({{32, 48}}));
    ASSERT_FALSE(luma.empty());
    EXPECT_EQ(slice_references(coded()), std::set<int>{2});
    EXPECT_LT(off_by(luma, 32, 32, 200), 8.0);
    ASSERT_FALSE(round_trip(picture, rows({{32, 48}})).empty());
    EXPECT_EQ(slice_references(coded()), std::set<int>{2});
}

}  // namespace
}  // namespace nelvora
