#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "capture/start_capture.h"
#include "capture_test_support.h"
#include "platform/xvfb_server.h"

namespace nelvora {
namespace {

// Sets DISPLAY for the scope, then puts the old value back.
class DisplayScope {
public:
    explicit DisplayScope(const std::string& display) {
        if (const char* old = std::getenv("DISPLAY")) old_ = old;
        ::setenv("DISPLAY", display.c_str(), 1);
    }
    ~DisplayScope() {
        if (old_) ::setenv("DISPLAY", old_->c_str(), 1);
        else ::unsetenv("DISPLAY");
    }

private:
    std::optional<std::string> old_;
};

TEST(ScreenSource, CapturesAnXServer) {
    testing::init_gst();
    testing::XvfbServer xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << xvfb.error();
    DisplayScope scope(xvfb.display());

    auto capture = start_capture(false, {std::nullopt, 1000, 30}, nullptr);
    ASSERT_TRUE(capture.ok()) << capture.error().display();
    EXPECT_TRUE(testing::find_by_factory(capture->pipeline(), "ximagesrc"));

    testing::Receiver peer;
    ASSERT_TRUE(peer.primed());
    capture->add_subscriber(peer.appsrc());
    auto sample = peer.pull(3000);
    ASSERT_TRUE(sample) << "no packet from the screen source";
    EXPECT_EQ(GST_BUFFER_PTS(gst_sample_get_buffer(sample.get())), GST_CLOCK_TIME_NONE);
    capture->close();  // before the X server goes
}

}  // namespace
}  // namespace nelvora
