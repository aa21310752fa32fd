#include "capture/capture_fanout.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "capture_test_support.h"

namespace nelvora {
namespace {

constexpr GstClockTime HOURS_1000 = GstClockTime(1000) * 3600 * GST_SECOND;

GstBuffer* stamped_packet(guint8 marker) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 16, nullptr);
    gst_buffer_memset(buffer, 0, marker, 16);
    GST_BUFFER_PTS(buffer) = HOURS_1000 + marker;
    GST_BUFFER_DTS(buffer) = HOURS_1000 + marker;
    GST_BUFFER_DURATION(buffer) = 33 * GST_MSECOND;
    return buffer;
}

class CaptureFanout : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() { testing::init_gst(); }
};

// Each subscriber gets its own buffer, without the capture's timestamps, over the same memory.
TEST_P(CaptureFanout, CopiesShareMemoryAndDropTimestamps) {
    const bool as_list = GetParam();
    std::array<GstBuffer*, 2> packets{stamped_packet(1), stamped_packet(2)};
    GstMiniPtr<GstSample> sample;
    if (as_list) {
        GstBufferList* list = gst_buffer_list_new();
        for (GstBuffer* p : packets) gst_buffer_list_add(list, p);
        sample.reset(gst_sample_new(nullptr, nullptr, nullptr, nullptr));
        gst_sample_set_buffer_list(sample.get(), list);
        gst_buffer_list_unref(list);
    } else {
        sample.reset(gst_sample_new(packets[0], nullptr, nullptr, nullptr));
        gst_buffer_unref(packets[0]);
        gst_buffer_unref(packets[1]);
        packets[1] = nullptr;
    }

    testing::Receiver a, b;
    ASSERT_TRUE(a.primed() && b.primed());
    std::vector<GstPtr<GstElement>> subscribers;
    subscribers.push_back(retain(a.appsrc()));
    subscribers.push_back(retain(b.appsrc()));
    push_to_subscribers(sample.get(), subscribers);

    const std::size_t expected = as_list ? 2 : 1;
    std::vector<GstMiniPtr<GstSample>> got_a, got_b;
    for (std::size_t i = 0; i < expected; ++i) {
        got_a.push_back(a.pull(2000));
        got_b.push_back(b.pull(2000));
        ASSERT_TRUE(got_a.back() && got_b.back()) << "packet " << i;
    }
    EXPECT_FALSE(a.pull(50)) << "one copy per packet";

    for (std::size_t i = 0; i < expected; ++i) {
        GstBuffer* original = packets[i];
        for (auto* got : {got_a[i].get(), got_b[i].get()}) {
            GstBuffer* buffer = gst_sample_get_buffer(got);
            EXPECT_NE(buffer, original);
            EXPECT_EQ(GST_BUFFER_PTS(buffer), GST_CLOCK_TIME_NONE);
            EXPECT_EQ(GST_BUFFER_DTS(buffer), GST_CLOCK_TIME_NONE);
            EXPECT_EQ(GST_BUFFER_DURATION(buffer), 33 * GST_MSECOND);
            ASSERT_EQ(gst_buffer_n_memory(buffer), 1u);
            EXPECT_EQ(gst_buffer_peek_memory(buffer, 0), gst_buffer_peek_memory(original, 0)) << "a deep copy";
        }
        EXPECT_NE(gst_sample_get_buffer(got_a[i].get()), gst_sample_get_buffer(got_b[i].get()));
        // The source keeps its own timestamps: only the copies lose them.
        EXPECT_EQ(GST_BUFFER_PTS(original), HOURS_1000 + i + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(BufferOrList, CaptureFanout, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "List" : "Buffer"; });

}  // namespace
}  // namespace nelvora
