#pragma once
// A weak reference to a GStreamer element: closures that the element's own children hold
// must not keep it alive, or it would never be freed.

#include <gst/gst.h>

#include "core/gst_ptr.h"

namespace nelvora {

class WeakElement {
public:
    // Implicit, so a closure record can be brace-initialised straight from the element.
    WeakElement(GstElement* element = nullptr) { g_weak_ref_init(&ref_, element); }
    WeakElement(const WeakElement& other) {
        GstPtr<GstElement> target = other.get();
        g_weak_ref_init(&ref_, target.get());
    }
    WeakElement& operator=(const WeakElement& other) {
        if (this != &other) {
            GstPtr<GstElement> target = other.get();
            g_weak_ref_set(&ref_, target.get());
        }
        return *this;
    }
    ~WeakElement() { g_weak_ref_clear(&ref_); }

    // A strong reference while the element lives; empty once it is gone.
    GstPtr<GstElement> get() const { return GstPtr<GstElement>(static_cast<GstElement*>(g_weak_ref_get(&ref_))); }

private:
    mutable GWeakRef ref_;  // g_weak_ref_get takes a non-const pointer but does not change the target
};

}  // namespace nelvora
