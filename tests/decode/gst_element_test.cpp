// Walking a pipeline's elements.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "peer/gst_element.h"

namespace nelvora {
namespace {

// Duplicate names collapse; the names in this test are all distinct.
std::set<std::string> names_of(const std::vector<GstPtr<GstElement>>& elements) {
    std::set<std::string> names;
    for (const auto& element : elements) names.insert(GST_OBJECT_NAME(element.get()));
    return names;
}

TEST(ElementsWithin, FindsEveryElementAtAnyDepthWithItsFactory) {
    // own_floating takes the floating reference; the children become owned by their bins once
    // added.
    GstPtr<GstElement> pipeline = own_floating(gst_pipeline_new("outer"));
    GstElement* inner = gst_bin_new("inner");
    GstElement* top = gst_element_factory_make("identity", "top");
    GstElement* deep = gst_element_factory_make("fakesink", "deep");
    ASSERT_TRUE(top && deep);
    gst_bin_add_many(GST_BIN(pipeline.get()), inner, top, nullptr);
    gst_bin_add(GST_BIN(inner), deep);

    // elements_within returns the nested elements but not the pipeline itself: inner, top and the
    // sink inside inner.
    auto elements = elements_within(pipeline.get());
    EXPECT_EQ(names_of(elements), (std::set<std::string>{"inner", "top", "deep"}));
    auto found = std::find_if(elements.begin(), elements.end(),
                              [](const auto& e) { return std::string(GST_OBJECT_NAME(e.get())) == "deep"; });
    ASSERT_NE(found, elements.end());
    EXPECT_EQ(factory_name(found->get()), "fakesink");
    // A bin made by gst_bin_new reports "bin"; a null element gives an empty name.
    EXPECT_EQ(factory_name(inner), "bin");
    EXPECT_EQ(factory_name(nullptr), "");

    // The walk holds its own references: the elements outlive the pipeline.
    pipeline.reset();
    EXPECT_EQ(names_of(elements).count("deep"), 1u);
}

}  // namespace
}  // namespace nelvora
