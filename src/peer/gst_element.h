#pragma once
// Making elements and changing pipeline states, with failures as values.

#include <gst/gst.h>

#include <string_view>
#include <vector>

#include "core/gst_ptr.h"
#include "core/result.h"

namespace nelvora {

// Owns a newly made object, taking its floating reference.
template <class T>
GstPtr<T> own_floating(T* object) {
    if (object) gst_object_ref_sink(object);
    return GstPtr<T>(object);
}

// An element of the named factory; the error says whether the factory is installed at all.
Result<GstPtr<GstElement>> make_element(const char* factory);

// Fails only when GStreamer refuses the change outright (asynchronous changes succeed).
Status change_state(GstElement* pipeline, GstState state);

// Adds element to bin, naming it in the error.
Status add_to_bin(GstElement* bin, GstElement* element);

// Every element inside bin, at any depth, as it is now.
std::vector<GstPtr<GstElement>> elements_within(GstElement* bin);

// The name of the factory that made element; empty when none did.
std::string_view factory_name(GstElement* element);

}  // namespace nelvora
