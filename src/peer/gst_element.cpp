#include "peer/gst_element.h"

#include <string>

namespace nelvora {

Result<GstPtr<GstElement>> make_element(const char* factory) {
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

}  // namespace nelvora
