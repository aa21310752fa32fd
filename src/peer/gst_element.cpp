/*
 * Wraps GStreamer element creation, state changes, bin membership and recursive traversal so that
 * failures come back as Error values and every element handed out is held by an owning GstPtr.
 */
#include "peer/gst_element.h"

#include <string>

namespace nelvora {

Result<GstPtr<GstElement>> make_element(const char* factory) {
    // The factory is looked up before anything is made so the error can tell an uninstalled
    // factory from one that fails to create; own_floating then sinks the new element's floating
    // reference so the GstPtr holds it.
    GstPtr<GstElementFactory> found(gst_element_factory_find(factory));
    if (!found) return Error(std::string("no GStreamer element \"") + factory + "\" is installed");
    GstPtr<GstElement> element = own_floating(gst_element_factory_create(found.get(), nullptr));
    if (!element) return Error(std::string("could not make the GStreamer element \"") + factory + "\"");
    return element;
}

Status change_state(GstElement* pipeline, GstState state) {
    if (gst_element_set_state(pipeline, state) == GST_STATE_CHANGE_FAILURE) {
        return Error("Element failed to change its state");
    }
    return ok_status();
}

Status add_to_bin(GstElement* bin, GstElement* element) {
    if (!gst_bin_add(GST_BIN(bin), element)) {
        GCharPtr name(gst_element_get_name(element));
        return Error(std::string("could not add ") + name.get() + " to the pipeline");
    }
    return ok_status();
}

std::vector<GstPtr<GstElement>> elements_within(GstElement* bin) {
    GstIteratorPtr elements(gst_bin_iterate_recurse(GST_BIN(bin)));
    OwnedValue item;
    std::vector<GstPtr<GstElement>> found;
    for (;;) {
        switch (gst_iterator_next(elements.get(), &item.value)) {
            case GST_ITERATOR_OK:
                // g_value_dup_object takes a new reference for the vector, and g_value_reset drops
                // the iterator's hold so `item` can take the next element.
                found.emplace_back(GST_ELEMENT(g_value_dup_object(&item.value)));
                g_value_reset(&item.value);
                break;
            case GST_ITERATOR_RESYNC:
                found.clear();  // the bin changed while we walked: start over
                gst_iterator_resync(elements.get());
                break;
            case GST_ITERATOR_DONE:
            // On an iterator error the elements collected so far are returned, which may be fewer
            // than the bin holds.
            case GST_ITERATOR_ERROR:
                return found;
        }
    }
}

std::string_view factory_name(GstElement* element) {
    // A null element, or one with no factory, yields an empty view; otherwise the view points at
    // the factory's own name string.
    GstElementFactory* factory = element ? gst_element_get_factory(element) : nullptr;
    const char* name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : nullptr;
    return name ? std::string_view(name) : std::string_view();
}

}  // namespace nelvora
