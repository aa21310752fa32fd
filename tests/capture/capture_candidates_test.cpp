/*
 * Tests the list of H.264 encoder candidates and the texts that build capture pipelines. The
 * expectations follow whichever GStreamer factories are installed, so a check for a missing
 * encoder is skipped rather than failed. The x264 candidate runs the program's own registered
 * change encoder, which the suite registers once before any test.
 */
#include "capture/capture_candidates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "capture/property_range.h"
#include "capture/x264_change_encoder.h"
#include "capture_test_support.h"
#include "protocol/rtp_caps.h"

namespace nelvora {
namespace {

using ::testing::HasSubstr;

// adopt takes the reference that the factory lookup returns, so the lookup does not leak it.
bool factory_exists(const char* name) { return adopt(gst_element_factory_find(name)) != nullptr; }

// The element each built-in candidate runs: the x264 one is ours.
const char* element_of(const std::string& name) { return name == "x264enc" ? X264_CHANGE_ENCODER : name.c_str(); }

std::vector<std::string> names(const std::vector<CaptureCandidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.name);
    return out;
}

// The pointer points into `list` and is valid only while that vector lives.
const CaptureCandidate* find(const std::vector<CaptureCandidate>& list, const std::string& name) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.name == name; });
    return it == list.end() ? nullptr : &*it;
}

class CaptureCandidates : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testing::init_gst();
        register_x264_change_encoder();
    }
};

TEST_F(CaptureCandidates, OrderFollowsInstalledFactoriesCustomFirst) {
    std::vector<std::string> expected;
    // The expected order is mfh264enc, x264enc, openh264enc, keeping only the ones whose element
    // factory exists.
    for (const std::string name : {"mfh264enc", "x264enc", "openh264enc"}) {
        if (factory_exists(element_of(name))) expected.push_back(name);
    }
    EXPECT_EQ(names(capture_candidates({std::nullopt, 1000, 30})), expected);

    // A given chain becomes a "custom" candidate placed before all built-in ones, with the chain
    // kept exactly as written.
    expected.insert(expected.begin(), "custom");
    const auto with_custom = capture_candidates({"videotestsrc ! x264enc", 1000, 30});
    EXPECT_EQ(names(with_custom), expected);
    EXPECT_TRUE(with_custom.front().custom);
    EXPECT_EQ(with_custom.front().chain, "videotestsrc ! x264enc");
}

TEST_F(CaptureCandidates, BitRateInEachEncodersUnit) {
    // A bit rate of 0 is raised to 300. x264enc takes kbps, so it shows 300, while openh264enc
    // takes bits per second, so it shows 300000. The spaces around each value make the match
    // exact.
    const auto list = capture_candidates({std::nullopt, 0, 30});
    if (const auto* x264 = find(list, "x264enc")) {
        EXPECT_THAT(x264->chain, HasSubstr(" bitrate=300 "));
    }
    if (const auto* open = find(list, "openh264enc")) {
        EXPECT_THAT(open->chain, HasSubstr(" bitrate=300000 "));
    }
    // The skip comes after the checks, so any encoder that is present is still checked.
    if (list.empty()) GTEST_SKIP() << "no H.264 encoder installed";
}

TEST_F(CaptureCandidates, BitRateLimitedToTheFactorysMaximum) {
    // 4,000,000,000 is above what either encoder allows, so each chain must show its factory's own
    // maximum bitrate.
    const auto list = capture_candidates({std::nullopt, 4'000'000'000u, 30});
    bool checked = false;
    for (const std::string name : {"x264enc", "openh264enc"}) {
        const auto* candidate = find(list, name);
        if (!candidate) continue;
        auto factory = adopt(gst_element_factory_find(element_of(name)));
        const auto range = factory_property_range(factory.get(), "bitrate");
        ASSERT_TRUE(range.has_value()) << name;
        EXPECT_THAT(candidate->chain, HasSubstr(" bitrate=" + std::to_string(range->maximum) + " ")) << name;
        checked = true;
    }
    if (!checked) GTEST_SKIP() << "neither x264enc nor openh264enc installed";
}

TEST_F(CaptureCandidates, LargePicturesGetMoreEncoderThreads) {
    const CaptureCandidate* x264 = nullptr;
    const auto list = capture_candidates({std::nullopt, 1000, 30});
    if (!(x264 = find(list, "x264enc"))) GTEST_SKIP() << "no x264 candidate";
    struct Case {
        int width, height;
        guint threads;
    };
    // Up to 1280x720 the encoder gets 2 threads, 1920x1080 gets 6, and 3840x2160 gets 8.
    for (const Case& c : {Case{800, 600, 2}, Case{1280, 720, 2}, Case{1920, 1080, 6}, Case{3840, 2160, 8}}) {
        GstElement* parsed = gst_parse_launch(capture_description(*x264, false, 30).c_str(), nullptr);
        ASSERT_NE(parsed, nullptr);
        // gst_parse_launch can return a floating reference; sinking it leaves one normal reference
        // for adopt to own.
        if (g_object_is_floating(parsed)) gst_object_ref_sink(parsed);
        auto pipeline = adopt(parsed);
        fit_encoder_to_picture(pipeline.get(), c.width, c.height);
        auto encoder = testing::find_by_factory(pipeline.get(), X264_CHANGE_ENCODER);
        ASSERT_TRUE(encoder);
        guint threads = 0;
        g_object_get(encoder.get(), "threads", &threads, nullptr);
        EXPECT_EQ(threads, c.threads) << c.width << "x" << c.height;
    }
}

TEST(PropertyRange, Clamp) {
    // Values below 1 rise to 1, values above 2048000 fall to it, and with no range a value passes
    // unchanged.
    const std::optional<PropertyRange> range = PropertyRange{1, 2048000};
    EXPECT_EQ(clamp_to_range(0, range), 1u);
    EXPECT_EQ(clamp_to_range(5000, range), 5000u);
    EXPECT_EQ(clamp_to_range(4'000'000, range), 2048000u);
    EXPECT_EQ(clamp_to_range(4'000'000, std::nullopt), 4'000'000u);
}

TEST(CaptureTexts, SourcesAndTail) {
    EXPECT_EQ(capture_source(true, 30),
              "videotestsrc is-live=true horizontal-speed=6 ! video/x-raw,format=NV12,width=1280,height=720,framerate=30/1");
    EXPECT_EQ(capture_source(false, 60), "appsrc name=screen is-live=true format=time do-timestamp=true");
    EXPECT_EQ(fixed_rate_screen_source(60), "ximagesrc show-pointer=true use-damage=false ! video/x-raw,framerate=60/1");
    EXPECT_EQ(capture_tail(), "h264parse config-interval=-1 ! rtph264pay pt=96 ssrc=" + std::to_string(RTP_SSRC) +
                                  " config-interval=-1 aggregate-mode=zero-latency mtu=1200 ! "
                                  "appsink name=out sync=false async=false max-buffers=400 drop=true");
    // A custom chain is used in place of the source and encoder, so only the tail is appended; a
    // built-in candidate gets capture_source before it.
    const CaptureCandidate custom{"custom", true, "videotestsrc ! x264enc"};
    EXPECT_EQ(capture_description(custom, true, 30), "videotestsrc ! x264enc ! " + capture_tail());
    const CaptureCandidate built_in{"x264enc", false, "x264enc"};
    EXPECT_EQ(capture_description(built_in, false, 5), capture_source(false, 5) + " ! x264enc ! " + capture_tail());
}

}  // namespace
}  // namespace nelvora
