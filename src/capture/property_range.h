#pragma once
// The range an element factory allows for one of its integer properties.

#include <cstdint>
#include <optional>
#include <string_view>

#include <gst/gst.h>

namespace nelvora {

struct PropertyRange {
    std::int64_t minimum = 0;
    std::uint64_t maximum = 0;
};

// Read from the element class's GParamSpec; none when the property is absent or not an integer.
std::optional<PropertyRange> factory_property_range(GstElementFactory* factory, std::string_view property);

// `value` limited to `range`; unchanged without one.
std::uint64_t clamp_to_range(std::uint64_t value, const std::optional<PropertyRange>& range);

}  // namespace nelvora
