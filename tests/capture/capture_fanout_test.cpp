/*
 * Pushes a buffer list of one or two timestamped packets to two receiving pipelines and checks
 * what each receives. Each subscriber should get one new buffer per packet, with PTS and DTS
 * cleared, the duration kept, and the original's memory shared. The source packets must keep their
 * timestamps. The packet count per list is the test parameter.
 */
#include "capture/capture_fanout.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "capture_test_support.h"

namespace nelvora {
namespace {

// Timestamps 1000 hours out, plus the marker in nanoseconds, make each packet's PTS distinct and
// far from what a receiver's own stamping would give.
constexpr GstClockTime HOURS_1000 = GstClockTime(1000) * 3600 * GST_SECOND;

GstBuffer* stamped_packet(guint8 marker) {
    // 16 bytes, each set to the marker, so the packets differ in content too.
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 16, nullptr);
    gst_buffer_memset(buffer, 0, marker, 16);
    GST_BUFFER_PTS(buffer) = HOURS_1000 + marker;
    GST_BUFFER_DTS(buffer) = HOURS_1000 + marker;
    GST_BUFFER_DURATION(buffer) = 33 * GST_MSECOND;
    return buffer;
}

class CaptureFanout : public ::testing::TestWithParam<std::size_t> {
protected:
    static void SetUpTestSuite() { testing::init_gst(); }
};

// Each subscriber gets its own buffers, without the capture's timestamps, over the same memory.
TEST_P(CaptureFanout, CopiesShareMemoryAndDropTimestamps) {
    const std::size_t count = GetParam();
    GstMiniPtr<GstBufferList> list(gst_buffer_list_new());
    std::vector<GstBuffer*> packets;
    for (std::size_t i = 0; i < count; ++i) {
        packets.push_back(stamped_packet(guint8(i + 1)));
        // The list takes ownership of the buffer; the raw pointer in `packets` stays usable while
        // `list` lives.
        gst_buffer_list_add(list.get(), packets.back());
    }

    testing::Receiver a, b;
    ASSERT_TRUE(a.primed() && b.primed());
    std::vector<GstPtr<GstElement>> subscribers;
    subscribers.push_back(retain(a.appsrc()));
    subscribers.push_back(retain(b.appsrc()));
    push_to_subscribers(list.get(), subscribers);

    std::vector<GstMiniPtr<GstSample>> got_a, got_b;
    for (std::size_t i = 0; i < count; ++i) {
        got_a.push_back(a.pull(2000));
        got_b.push_back(b.pull(2000));
        ASSERT_TRUE(got_a.back() && got_b.back()) << "packet " << i;
    }
    // After `count` samples, nothing more arrives within 50 ms.
    EXPECT_FALSE(a.pull(50)) << "one copy per packet";

    for (std::size_t i = 0; i < count; ++i) {
        GstBuffer* original = packets[i];
        for (auto* got : {got_a[i].get(), got_b[i].get()}) {
            GstBuffer* buffer = gst_sample_get_buffer(got);
            EXPECT_NE(buffer, original);
            EXPECT_EQ(GST_BUFFER_PTS(buffer), GST_CLOCK_TIME_NONE);
            EXPECT_EQ(GST_BUFFER_DTS(buffer), GST_CLOCK_TIME_NONE);
            EXPECT_EQ(GST_BUFFER_DURATION(buffer), 33 * GST_MSECOND);
            ASSERT_EQ(gst_buffer_n_memory(buffer), 1u);
            // The same GstMemory pointer means the copy shares the bytes rather than duplicating
            // them.
            EXPECT_EQ(gst_buffer_peek_memory(buffer, 0), gst_buffer_peek_memory(original, 0)) << "a deep copy";
        }
        // The two subscribers do not share a buffer object, only its memory.
        EXPECT_NE(gst_sample_get_buffer(got_a[i].get()), gst_sample_get_buffer(got_b[i].get()));
        // The source keeps its own timestamps: only the copies lose them.
        EXPECT_EQ(GST_BUFFER_PTS(original), HOURS_1000 + i + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(PacketsPerFrame, CaptureFanout, ::testing::Values(1u, 2u));

}  // namespace
}  // namespace nelvora
