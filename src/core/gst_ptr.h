#pragma once
// Owning handles for GStreamer and GLib objects: one reference, released on destruction.

#include <gst/gst.h>

#include <memory>
#include <type_traits>

namespace nelvora {

struct GstObjectUnref {
    void operator()(void* object) const {
        if (object) gst_object_unref(object);
    }
};

// For GstElement, GstBus, GstPad, GstBin... (anything released with gst_object_unref).
template <class T>
using GstPtr = std::unique_ptr<T, GstObjectUnref>;

// For GObjects that are not GstObjects (e.g. GstWebRTCDataChannel, GstWebRTCSessionDescription
// wrappers are released with their own free functions; use GObjectPtr only for plain GObjects).
struct GObjectUnref {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GstMiniObjectUnref {
    void operator()(void* object) const {
        if (object) gst_mini_object_unref(GST_MINI_OBJECT_CAST(object));
    }
};
// For GstBuffer, GstBufferList, GstSample, GstCaps, GstMessage, GstEvent, GstPromise...
template <class T>
using GstMiniPtr = std::unique_ptr<T, GstMiniObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const {
        if (error) g_error_free(error);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

struct GBytesUnref {
    void operator()(GBytes* bytes) const {
        if (bytes) g_bytes_unref(bytes);
    }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GstIteratorFree {
    void operator()(GstIterator* iterator) const {
        if (iterator) gst_iterator_free(iterator);
    }
};
using GstIteratorPtr = std::unique_ptr<GstIterator, GstIteratorFree>;

// A list of plug-in features with a reference on each, as the factory list calls give it.
struct PluginFeatureListFree {
    void operator()(GList* list) const { gst_plugin_feature_list_free(list); }
};
using PluginFeatureListPtr = std::unique_ptr<GList, PluginFeatureListFree>;

// A class reference from g_type_class_ref.
struct GTypeClassUnref {
    void operator()(void* klass) const {
        if (klass) g_type_class_unref(klass);
    }
};
using GObjectClassPtr = std::unique_ptr<GObjectClass, GTypeClassUnref>;

// A GValue that starts empty and is unset when it goes.
struct OwnedValue {
    GValue value = G_VALUE_INIT;

    OwnedValue() = default;
    OwnedValue(const OwnedValue&) = delete;
    OwnedValue& operator=(const OwnedValue&) = delete;
    ~OwnedValue() { g_value_unset(&value); }
};

// Takes ownership of a reference the caller already holds.
template <class T>
GstPtr<T> adopt(T* object) {
    return GstPtr<T>(object);
}

// Adds a reference and owns it.
template <class T>
GstPtr<T> retain(T* object) {
    if (object) gst_object_ref(object);
    return GstPtr<T>(object);
}

}  // namespace nelvora
