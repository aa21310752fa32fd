#include "peer/redundant_send.h"

#include <gtest/gtest.h>

#include <vector>

namespace nelvora {
namespace {

struct DatagramCase {
    const char* name;
    std::vector<unsigned char> head;
    std::size_t size;
    bool twice;
};

class SendTwice : public testing::TestWithParam<DatagramCase> {};

TEST_P(SendTwice, PicksHandshakeControlAndFeedbackButNotMediaOrBulk) {
    const DatagramCase& c = GetParam();
    EXPECT_EQ(send_twice(c.head.data(), c.size), c.twice);
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, SendTwice,
    testing::Values(DatagramCase{"DtlsHandshakeOfAnySize", {22, 0xfe}, 1200, true},
                    DatagramCase{"DtlsChangeCipherSpec", {20, 0xfe}, 14, true},
                    DatagramCase{"DtlsAlert", {21, 0xfe}, 31, true},
                    DatagramCase{"SmallDtlsApplicationData", {23, 0xfe}, REDUNDANT_MAX_BYTES, true},
                    DatagramCase{"BulkDtlsApplicationData", {23, 0xfe}, REDUNDANT_MAX_BYTES + 1, false},
                    DatagramCase{"RtcpKeyFrameRequest", {0x81, 206}, 12, true},
                    DatagramCase{"RtcpReceiverReport", {0x81, 201}, 32, true},
                    DatagramCase{"LargeRtcp", {0x80, 200}, REDUNDANT_MAX_BYTES + 1, false},
                    DatagramCase{"RtpVideo", {0x80, 96}, 100, false},
                    DatagramCase{"RtpVideoWithItsMarker", {0x80, 0x80 | 96}, 100, false},
                    DatagramCase{"Stun", {0x00, 0x01}, 100, false},
                    DatagramCase{"TooShort", {22}, 1, false}),
    [](const testing::TestParamInfo<DatagramCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvora
