// What a receiver sees of a forced key frame: the payloader's packets, read as RTP.

#include <gtest/gtest.h>

#include "capture/start_capture.h"
#include "capture/x264_change_encoder.h"
#include "capture_test_support.h"
#include "rtp_units.h"

namespace nelvora {
namespace {

using namespace testing;

TEST(KeyFrameRtp, ForcedKeyFramesAreWholeAccessUnits) {
    testing::init_gst();
    ASSERT_TRUE(register_x264_change_encoder());
    auto capture = start_capture(true, {std::nullopt, 1000, 30}, nullptr);
    ASSERT_TRUE(capture.ok()) << capture.error().display();

    testing::Receiver receiver;
    ASSERT_TRUE(receiver.primed());
    UnitReader reader(receiver);
    capture->add_subscriber(receiver.appsrc());  // forces the first key frame
    expect_valid_key_frame(reader.up_to_key_frame(), "joining");

    capture->request_key_frame(true);
    expect_valid_key_frame(reader.up_to_key_frame(), "on request");
}

}  // namespace
}  // namespace nelvora
