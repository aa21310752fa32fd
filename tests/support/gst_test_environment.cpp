// GStreamer starts once per test binary.
#include <gst/gst.h>
#include <gtest/gtest.h>

namespace {

class GstEnvironment : public ::testing::Environment {
public:
    void SetUp() override { gst_init(nullptr, nullptr); }
};

[[maybe_unused]] const auto* const gst_environment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

}  // namespace
