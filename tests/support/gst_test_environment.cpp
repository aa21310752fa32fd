// GStreamer starts once per test binary; the peers its tests closed are down before it exits.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>

#include "peer/peer_teardown.h"

namespace {

class GstEnvironment : public ::testing::Environment {
public:
    void SetUp() override { gst_init(nullptr, nullptr); }
    void TearDown() override { EXPECT_TRUE(nelvora::wait_for_peer_teardowns(std::chrono::seconds(30))); }
};

[[maybe_unused]] const auto* const gst_environment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

}  // namespace
