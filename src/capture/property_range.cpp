/*
 * Finds the numeric range that an element factory declares for a property, and clamps values into
 * such a range. The factory is loaded, its element class referenced and the property's GParamSpec
 * read. Integer specs of all six widths are folded into one PropertyRange.
 */
#include "capture/property_range.h"

#include <algorithm>
#include <string>

#include "core/gst_ptr.h"

namespace nelvora {

namespace {

std::optional<PropertyRange> spec_range(GParamSpec* spec) {
    if (G_IS_PARAM_SPEC_UINT(spec)) {
        auto* s = G_PARAM_SPEC_UINT(spec);
        return PropertyRange{s->minimum, s->maximum};
    }
    if (G_IS_PARAM_SPEC_INT(spec)) {
        auto* s = G_PARAM_SPEC_INT(spec);
        // A maximum below zero is stored as 0, so a spec of -10..-1 becomes -10..0.
        if (s->maximum < 0) return PropertyRange{s->minimum, 0};
        return PropertyRange{s->minimum, static_cast<std::uint64_t>(s->maximum)};
    }
    if (G_IS_PARAM_SPEC_UINT64(spec)) {
        auto* s = G_PARAM_SPEC_UINT64(spec);
        // An unsigned minimum above G_MAXINT64 is capped there so it fits the signed minimum.
        return PropertyRange{static_cast<std::int64_t>(std::min<guint64>(s->minimum, G_MAXINT64)), s->maximum};
    }
    if (G_IS_PARAM_SPEC_INT64(spec)) {
        auto* s = G_PARAM_SPEC_INT64(spec);
        if (s->maximum < 0) return PropertyRange{s->minimum, 0};
        return PropertyRange{s->minimum, static_cast<std::uint64_t>(s->maximum)};
    }
    if (G_IS_PARAM_SPEC_ULONG(spec)) {
        auto* s = G_PARAM_SPEC_ULONG(spec);
        return PropertyRange{static_cast<std::int64_t>(std::min<gulong>(s->minimum, G_MAXINT64)), s->maximum};
    }
    if (G_IS_PARAM_SPEC_LONG(spec)) {
        auto* s = G_PARAM_SPEC_LONG(spec);
        if (s->maximum < 0) return PropertyRange{s->minimum, 0};
        return PropertyRange{s->minimum, static_cast<std::uint64_t>(s->maximum)};
    }
    // Other spec kinds, such as floats, enums or strings, give no range.
    return std::nullopt;
}

}  // namespace

std::optional<PropertyRange> factory_property_range(GstElementFactory* factory, std::string_view property) {
    // An unloaded factory has no element type yet; loading gives the class its param specs.
    auto loaded = adopt(GST_ELEMENT_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory))));
    if (!loaded) return std::nullopt;
    const GType type = gst_element_factory_get_element_type(loaded.get());
    if (type == 0) return std::nullopt;
    // The class reference is held while the spec, which the class owns, is looked up and read.
    GObjectClassPtr klass(static_cast<GObjectClass*>(g_type_class_ref(type)));
    GParamSpec* spec = g_object_class_find_property(klass.get(), std::string(property).c_str());
    if (!spec) return std::nullopt;
    return spec_range(spec);
}

std::uint64_t clamp_to_range(std::uint64_t value, const std::optional<PropertyRange>& range) {
    if (!range) return value;
    // A minimum of zero or below never raises the unsigned value. With range 5..100, 3 becomes 5
    // and 500 becomes 100; no range leaves the value as it is.
    if (range->minimum > 0 && value < static_cast<std::uint64_t>(range->minimum)) value = static_cast<std::uint64_t>(range->minimum);
    if (value > range->maximum) value = range->maximum;
    return value;
}

}  // namespace nelvora
