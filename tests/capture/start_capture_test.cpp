/*
 * Runs start_capture(true, ...) and the ScreenCapture it returns through subscribers, injected
 * clocks and failure callbacks. Each test checks the RTP packets, key-unit counts, chosen encoder,
 * stderr text or reference counts that result. The fixture requires mfh264enc to be absent and
 * registers the change encoder, so x264enc is the candidate that starts unless working custom text
 * comes first. Helpers decode RTP header fields by hand and map the reported encoder name to the
 * factory whose element sits in the pipeline. Bus failures are posted from the test thread, so
 * their callback runs before the post returns.
 */
#include "capture/start_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/x264_change_encoder.h"
#include "capture_test_support.h"
#include "protocol/rtp_caps.h"

namespace nelvora {
namespace {

using ::testing::HasSubstr;
using std::chrono::milliseconds;

// No custom pipeline text, bit rate 1000 and 30 frames a second; the custom-text cases put their
// text in the first field.
const CaptureSettings TEST_SETTINGS{std::nullopt, 1000, 30};

class StartCapture : public ::testing::Test {
protected:
    // GStreamer is initialised once for the suite, while each test's SetUp repeats the factory
    // checks.
    static void SetUpTestSuite() { testing::init_gst(); }
    void SetUp() override {
        // The built-in order puts mfh264enc first; on this platform x264enc must be what starts.
        ASSERT_FALSE(adopt(gst_element_factory_find("mfh264enc")));
        // Runs before every test, so registering again after the first time must also report
        // success.
        ASSERT_TRUE(register_x264_change_encoder());
    }
};

// An RTP packet of the payloader in the tail: version 2, type 96, our SSRC, at most 1200 bytes.
void expect_peer_packet(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    ASSERT_NE(buffer, nullptr);
    // Subscribers receive packets with both PTS and DTS cleared.
    EXPECT_EQ(GST_BUFFER_PTS(buffer), GST_CLOCK_TIME_NONE);
    EXPECT_EQ(GST_BUFFER_DTS(buffer), GST_CLOCK_TIME_NONE);
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
    ASSERT_GE(map.size, 12u);
    EXPECT_LE(map.size, 1200u);
    // The top two bits of byte 0 hold the version; the low seven bits of byte 1 hold the payload
    // type, and its top bit is the marker.
    EXPECT_EQ(map.data[0] >> 6, 2);
    EXPECT_EQ(map.data[1] & 0x7f, 96);
    // Bytes 8 to 11 hold the SSRC, most significant byte first.
    const std::uint32_t ssrc = std::uint32_t(map.data[8]) << 24 | std::uint32_t(map.data[9]) << 16 |
                               std::uint32_t(map.data[10]) << 8 | map.data[11];
    EXPECT_EQ(ssrc, RTP_SSRC);
    gst_buffer_unmap(buffer, &map);
}

// The encoder element of a started capture: the x264 candidate runs ours.
GstPtr<GstElement> encoder_of(ScreenCapture& capture) {
    const std::string name = capture.encoder();
    // The capture reports x264enc while the pipeline's element comes from the change encoder
    // factory; any other name is looked up as given.
    return testing::find_by_factory(capture.pipeline(), name == "x264enc" ? X264_CHANGE_ENCODER : name);
}

// Pulls until nothing came for `quiet_ms`; returns how many arrived.
int drain(testing::Receiver& receiver, int quiet_ms) {
    int n = 0;
    while (receiver.pull(quiet_ms)) ++n;
    return n;
}

TEST_F(StartCapture, TestSourceFeedsEverySubscriber) {
    auto capture = start_capture(true, {std::nullopt, 4'000'000, 30}, nullptr);
    ASSERT_TRUE(capture.ok()) << capture.error().display();
    EXPECT_EQ(capture->encoder(), "x264enc");

    // The bit rate above the encoder's own maximum arrives as that maximum, not as a refused value.
    auto encoder = testing::find_by_factory(capture->pipeline(), X264_CHANGE_ENCODER);
    ASSERT_TRUE(encoder);
    guint bitrate = 0;
    g_object_get(encoder.get(), "bitrate", &bitrate, nullptr);
    // The maximum comes from the property's GParamSpec, so the check holds whatever limit the
    // element declares.
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(encoder.get()), "bitrate");
    EXPECT_EQ(bitrate, G_PARAM_SPEC_UINT(spec)->maximum);

    testing::Receiver a, b;
    ASSERT_TRUE(a.primed() && b.primed());
    capture->add_subscriber(a.appsrc());
    capture->add_subscriber(b.appsrc());
    EXPECT_EQ(capture->subscriber_count(), 2u);
    for (auto* receiver : {&a, &b}) {
        for (int i = 0; i < 5; ++i) {
            auto sample = receiver->pull(2000);
            ASSERT_TRUE(sample) << "packet " << i;
            expect_peer_packet(sample.get());
        }
    }

    capture->remove_subscriber(a.appsrc());
    EXPECT_EQ(capture->subscriber_count(), 1u);
    drain(a, 200);  // what was pushed before the removal
    // The sleep lets any packet already on its way to a arrive before the no-wait pull shows
    // nothing more comes.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_FALSE(a.pull(0)) << "a removed subscriber still receives";
    // Emptying b's backlog first means the next pull must wait for a packet made after the
    // removal.
    drain(b, 0);
    EXPECT_TRUE(b.pull(2000)) << "the remaining subscriber stopped receiving";
}

// A peer gets each frame in one push: a list of one access unit's packets, marked only at its end.
TEST_F(StartCapture, EachPushIsOneWholeAccessUnit) {
    auto capture = start_capture(true, TEST_SETTINGS, nullptr);
    ASSERT_TRUE(capture.ok()) << capture.error().display();
    testing::Receiver receiver(true);
    ASSERT_TRUE(receiver.primed());
    capture->add_subscriber(receiver.appsrc());
    for (int frame = 0; frame < 10; ++frame) {
        auto sample = receiver.pull(2000);
        ASSERT_TRUE(sample) << "frame " << frame;
        GstBufferList* list = gst_sample_get_buffer_list(sample.get());
        ASSERT_NE(list, nullptr) << "frame " << frame << " came as a lone buffer";
        const guint length = gst_buffer_list_length(list);
        ASSERT_GT(length, 0u);
        std::uint32_t first_timestamp = 0;
        for (guint i = 0; i < length; ++i) {
            GstMapInfo map;
            ASSERT_TRUE(gst_buffer_map(gst_buffer_list_get(list, i), &map, GST_MAP_READ));
            ASSERT_GE(map.size, 12u);
            // The marker is the top bit of byte 1; the timestamp is bytes 4 to 7, most significant
            // first.
            const bool marker = (map.data[1] & 0x80) != 0;
            const std::uint32_t timestamp = std::uint32_t(map.data[4]) << 24 | std::uint32_t(map.data[5]) << 16 |
                                            std::uint32_t(map.data[6]) << 8 | map.data[7];
            gst_buffer_unmap(gst_buffer_list_get(list, i), &map);
            if (i == 0) first_timestamp = timestamp;
            EXPECT_EQ(timestamp, first_timestamp) << "frame " << frame << " packet " << i;
            // With a list of 3, packets 0 and 1 must be unmarked and packet 2 marked.
            EXPECT_EQ(marker, i + 1 == length) << "frame " << frame << " packet " << i << " of " << length;
        }
    }
}

TEST_F(StartCapture, SameSubscriberTwiceKeepsOneEntryAndForcesEachTime) {
    auto capture = start_capture(true, TEST_SETTINGS, nullptr);
    ASSERT_TRUE(capture.ok()) << capture.error().display();
    auto encoder = encoder_of(*capture);
    ASSERT_TRUE(encoder);
    // Created after the start, so only the adds below are counted.
    testing::KeyUnitCounter key_units(encoder.get());

    testing::Receiver a;
    capture->add_subscriber(a.appsrc());
    // The second add of the same appsrc keeps one entry yet still forces a key unit.
    capture->add_subscriber(a.appsrc());
    EXPECT_EQ(capture->subscriber_count(), 1u);
    EXPECT_EQ(key_units.count(), 2);
}

TEST_F(StartCapture, UnforcedKeyFramesAreThrottled) {
    using std::chrono::steady_clock;
    // The fake time starts an hour past the clock's zero and is shared with the lambda, so
    // assigning *now moves the capture's clock.
    const auto t0 = steady_clock::time_point{} + std::chrono::hours(1);
    auto now = std::make_shared<steady_clock::time_point>(t0);
    auto capture = start_capture(true, TEST_SETTINGS, nullptr, [now] { return *now; });
    ASSERT_TRUE(capture.ok()) << capture.error().display();
    auto encoder = encoder_of(*capture);
    ASSERT_TRUE(encoder);
    testing::KeyUnitCounter key_units(encoder.get());

    struct Step {
        int at_ms;
        bool force;
        bool sent;
    };
    // The start counts as the first request.
    const Step steps[] = {
        {699, false, false}, {700, false, true},   {701, false, false}, {701, true, true},
        {1400, false, false}, {1401, false, true}, {0, false, false},  // a clock running backwards
        {2100, false, false}, {2101, false, true}, {2101, true, true},
    };
    int expected = 0;
    // Traced: the start at 0 holds back unforced requests until 700 ms. The forced one at 701
    // moves the mark, so 1400 is refused and 1401 is sent. The step back to 0 is refused and
    // leaves the mark at 1401, so 2101 is the next unforced send. Forced requests are sent every
    // time.
    for (const Step& step : steps) {
        *now = t0 + milliseconds(step.at_ms);
        capture->request_key_frame(step.force);
        expected += step.sent ? 1 : 0;
        EXPECT_EQ(key_units.count(), expected) << "at " << step.at_ms << " ms, force " << step.force;
    }
}

struct CustomCase {
    const char* label;
    const char* text;
    const char* error;  // the start of what follows "capture: custom unavailable: "
};

class FailingCustom : public StartCapture, public ::testing::WithParamInterface<CustomCase> {};

TEST_P(FailingCustom, ReportsItAndTriesTheNextCandidate) {
    ::testing::internal::CaptureStderr();
    // The custom text is tried first; when it fails, the start still succeeds with x264enc.
    auto capture = start_capture(true, {GetParam().text, 1000, 30}, nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(capture.ok()) << capture.error().display();
    EXPECT_EQ(capture->encoder(), "x264enc");
    // HasSubstr lets GStreamer's reason go on past the expected start.
    EXPECT_THAT(err, HasSubstr(std::string("capture: custom unavailable: ") + GetParam().error));
}

// The cases fail at different stages: an unknown element at parsing, anything after fakesink
// (which has no source pad), PLAYING refused for a missing file, identity posting an error after
// one buffer, end of stream with no buffers, and an appsrc nobody pushes to.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailingCustom,
    ::testing::Values(
        CustomCase{"ParseError", "nosuchelement7 ! identity", "no element \"nosuchelement7\""},
        CustomCase{"LinkError", "fakesrc ! fakesink", "could not link fakesink"},
        CustomCase{"PlayingRefused", "filesrc location=/nonexistent/nelvora ! video/x-h264",
                   "Element failed to change its state"},
        CustomCase{"ErrorWhileWaiting", "videotestsrc is-live=true ! videoconvert ! x264enc tune=zerolatency ! identity error-after=1",
                   "Failed after iterations as requested."},
        CustomCase{"EndOfStream", "videotestsrc num-buffers=0 ! videoconvert ! x264enc", "stream ended immediately"},
        CustomCase{"NoFrames", "appsrc is-live=true caps=video/x-h264,stream-format=byte-stream,alignment=au",
                   "no video frames arrived"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(StartCapture, WorkingCustomTextWins) {
    ::testing::internal::CaptureStderr();
    auto capture =
        start_capture(true, {"videotestsrc is-live=true ! videoconvert ! x264enc tune=zerolatency", 1000, 30}, nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(capture.ok()) << capture.error().display();
    // Working custom text is reported as custom and writes nothing to stderr.
    EXPECT_EQ(capture->encoder(), "custom");
    EXPECT_EQ(err, "");
}

TEST_F(StartCapture, NothingToTryIsNoEncoderAvailable) {
    // Only the failure callback captures held, so its use count shows whether anything still keeps
    // that callback.
    auto held = std::make_shared<int>(0);
    ::testing::internal::CaptureStderr();
    // An empty candidate list yields the no-encoder error without printing anything.
    auto capture = start_capture_from({}, true, 30, [held](std::string) {}, std::chrono::steady_clock::now);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(capture.ok());
    EXPECT_EQ(capture.error().display(), "no encoder available");
    EXPECT_EQ(err, "");
    EXPECT_EQ(held.use_count(), 1) << "the failure callback outlived a failed start";
}

struct BusCase {
    const char* label;
    bool error;
    const char* reason;
};

class CaptureBus : public StartCapture, public ::testing::WithParamInterface<BusCase> {};

TEST_P(CaptureBus, FailureAfterStartReachesTheCallbackUntilClosed) {
    auto reasons = std::make_shared<std::vector<std::string>>();
    // The callback appends each reason and shares reasons until close drops it.
    auto capture = start_capture(true, TEST_SETTINGS, [reasons](std::string r) { reasons->push_back(std::move(r)); });
    ASSERT_TRUE(capture.ok()) << capture.error().display();
    GstElement* pipeline = capture->pipeline();
    GstMessage* message;
    if (GetParam().error) {
        GError* error = g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_FAILED, GetParam().reason);
        message = gst_message_new_error(GST_OBJECT(pipeline), error, "debug text");
        g_error_free(error);
    } else {
        // For end of stream the expected reason is the case's fixed text, since the message
        // carries none.
        message = gst_message_new_eos(GST_OBJECT(pipeline));
    }
    gst_element_post_message(pipeline, message);  // the handler runs on this thread
    // Exactly one reason per posted message.
    ASSERT_EQ(*reasons, std::vector<std::string>{GetParam().reason});

    EXPECT_GT(reasons.use_count(), 1);
    capture->close();
    EXPECT_EQ(reasons.use_count(), 1) << "close kept the failure callback";
    EXPECT_EQ(capture->pipeline(), nullptr);
    // Closing an already closed capture must not fail.
    capture->close();
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureBus,
                         ::testing::Values(BusCase{"Error", true, "device lost"},
                                           BusCase{"EndOfStream", false, "screen sharing was stopped"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(StartCapture, CloseLetsGoOfTheSubscribers) {
    // Outside any pipeline, so only the capture can add references to it.
    GstPtr<GstElement> appsrc(GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("appsrc", nullptr))));
    // ref_sink took the floating reference, so the test holds exactly one.
    ASSERT_EQ(GST_OBJECT_REFCOUNT_VALUE(appsrc.get()), 1);
    {
        auto capture = start_capture(true, TEST_SETTINGS, nullptr);
        ASSERT_TRUE(capture.ok()) << capture.error().display();
        capture->add_subscriber(appsrc.get());
        // add_subscriber takes a reference of its own.
        EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(appsrc.get()), 2);
        // The move carries the subscriber and its reference; the moved-from capture must not
        // release it again when its scope ends.
        ScreenCapture moved = std::move(capture).value();
        EXPECT_EQ(moved.encoder(), "x264enc");
        EXPECT_EQ(moved.subscriber_count(), 1u);
    }  // the destructor closes
    // Back to the test's own reference once the destructor has released the capture's.
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(appsrc.get()), 1);
}

}  // namespace
}  // namespace nelvora
