/*
 * Checks that installing the capture bus handler passes on messages already waiting on the bus. An
 * error is turned into its text and an end of stream into "screen sharing was stopped". Once the
 * handler is removed, no more reasons arrive.
 */
#include "capture/capture_bus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_test_support.h"

namespace nelvora {
namespace {

// An error posted after the first packet but before the handler went in is not lost.
TEST(CaptureBusHandler, PassesOnWhatWasAlreadyQueued) {
    testing::init_gst();
    auto bus = adopt(gst_bus_new());
    GError* error = g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_FAILED, "early failure");
    gst_bus_post(bus.get(), gst_message_new_error(nullptr, error, nullptr));
    // gst_message_new_error copies the GError, so the local one is freed here.
    g_error_free(error);
    gst_bus_post(bus.get(), gst_message_new_eos(nullptr));

    std::vector<std::string> reasons;
    install_capture_bus_handler(bus.get(), [&](std::string r) { reasons.push_back(std::move(r)); });
    EXPECT_EQ(reasons, (std::vector<std::string>{"early failure", "screen sharing was stopped"}));
    // The handler drains the queue, leaving nothing pending.
    EXPECT_FALSE(gst_bus_have_pending(bus.get()));

    gst_bus_post(bus.get(), gst_message_new_eos(nullptr));
    // The new end of stream is counted at once, with no main loop running, so delivery happens
    // during the post.
    EXPECT_EQ(reasons.size(), 3u);
    remove_capture_bus_handler(bus.get());
    gst_bus_post(bus.get(), gst_message_new_eos(nullptr));
    EXPECT_EQ(reasons.size(), 3u);
}

}  // namespace
}  // namespace nelvora
