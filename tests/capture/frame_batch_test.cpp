/*
 * Checks that FrameBatch gathers RTP packets from samples and hands them over as one buffer list.
 * A sample may hold a single buffer or a buffer list, and a batch is handed over when a sample
 * ends on a marked packet or when FRAME_BATCH_LIMIT packets have gathered. add reports when a
 * batch is ready, take empties it, and size counts the packets still waiting.
 */
#include "capture/frame_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_test_support.h"

namespace nelvora {
namespace {

// An RTP header with or without the marker bit.
GstBuffer* packet(bool marker) {
    // Twelve zeroed bytes form a bare RTP header with no payload; only the first two bytes are
    // filled in after.
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 12, nullptr);
    gst_buffer_memset(buffer, 0, 0, 12);
    const guint8 head[2] = {0x80, guint8((marker ? 0x80 : 0) | 96)};
    gst_buffer_fill(buffer, 0, head, sizeof head);
    return buffer;
}

// "m" a marked packet, "." an unmarked one; several characters make one sample holding a list.
GstMiniPtr<GstSample> sample_of(const std::string& packets) {
    if (packets.size() == 1) {
        GstBuffer* buffer = packet(packets[0] == 'm');
        // gst_sample_new takes its own reference, so the one from packet() is dropped here.
        GstMiniPtr<GstSample> sample(gst_sample_new(buffer, nullptr, nullptr, nullptr));
        gst_buffer_unref(buffer);
        return sample;
    }
    GstBufferList* list = gst_buffer_list_new();
    // gst_buffer_list_add takes ownership of each new packet.
    for (char c : packets) gst_buffer_list_add(list, packet(c == 'm'));
    GstMiniPtr<GstSample> sample(gst_sample_new(nullptr, nullptr, nullptr, nullptr));
    gst_sample_set_buffer_list(sample.get(), list);
    // The sample keeps its own reference to the list once it is set.
    gst_buffer_list_unref(list);
    return sample;
}

struct BatchCase {
    const char* name;
    std::vector<std::string> samples;
    std::vector<std::size_t> batches;  // the size of each batch handed over, in order
    std::size_t left;                  // packets still waiting for the end of their frame
};

class FrameBatching : public ::testing::TestWithParam<BatchCase> {
protected:
    static void SetUpTestSuite() { testing::init_gst(); }
};

TEST_P(FrameBatching, HandsOverAtTheEndOfEachAccessUnit) {
    FrameBatch batch;
    std::vector<std::size_t> batches;
    for (const std::string& packets : GetParam().samples) {
        auto sample = sample_of(packets);
        // take runs only when add returns true, so each entry is the length of one handed-over
        // list.
        if (batch.add(sample.get())) batches.push_back(gst_buffer_list_length(batch.take().get()));
    }
    EXPECT_EQ(batches, GetParam().batches);
    EXPECT_EQ(batch.size(), GetParam().left);
}

// In ListsAndPackets, "..." then "..m" end on a marker and hand over 3+3=6 packets, then "." and
// "m" hand over 2. In FullBatchGoesOutUnfinished, LIMIT-1 plus one unmarked packet reach the
// limit, and the last "." waits alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameBatching,
    ::testing::Values(BatchCase{"SinglePackets", {".", ".", "m", "m"}, {3, 1}, 0},
                      BatchCase{"ListsAndPackets", {"...", "..m", ".", "m"}, {6, 2}, 0},
                      BatchCase{"OnlyTheLastPacketOfASampleCounts", {"m.", "."}, {}, 3},
                      BatchCase{"UnfinishedFrameWaits", {"m", "..", "."}, {1}, 3},
                      BatchCase{"FullBatchGoesOutUnfinished",
                                {std::string(FRAME_BATCH_LIMIT - 1, '.'), ".", "."},
                                {FRAME_BATCH_LIMIT},
                                1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameBatch, KeepsThePacketsThemselvesInOrder) {
    testing::init_gst();
    GstBuffer* first = packet(false);
    GstBuffer* last = packet(true);
    GstMiniPtr<GstSample> a(gst_sample_new(first, nullptr, nullptr, nullptr));
    GstMiniPtr<GstSample> b(gst_sample_new(last, nullptr, nullptr, nullptr));
    GstMiniPtr<GstSample> empty(gst_sample_new(nullptr, nullptr, nullptr, nullptr));

    FrameBatch batch;
    EXPECT_FALSE(batch.add(empty.get()));
    EXPECT_FALSE(batch.add(a.get()));
    ASSERT_TRUE(batch.add(b.get()));
    auto frame = batch.take();
    ASSERT_EQ(gst_buffer_list_length(frame.get()), 2u);
    // Pointer equality shows that the list holds the test's own buffers.
    EXPECT_EQ(gst_buffer_list_get(frame.get(), 0), first) << "a copy instead of a reference";
    EXPECT_EQ(gst_buffer_list_get(frame.get(), 1), last);
    EXPECT_EQ(batch.size(), 0u);
    EXPECT_FALSE(batch.take());
    // The test still owns the references packet() gave it, since each sample took its own.
    gst_buffer_unref(first);
    gst_buffer_unref(last);
}

}  // namespace
}  // namespace nelvora
