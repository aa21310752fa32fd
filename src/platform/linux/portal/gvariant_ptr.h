#pragma once
// An owned GVariant: one reference, sunk when it was floating.

#include <glib.h>

#include <memory>
#include <string>

namespace nelvora::portal {

struct GVariantUnref {
    void operator()(GVariant* v) const {
        if (v) g_variant_unref(v);
    }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// Owns `v`, taking over a floating reference or the caller's own.
inline GVariantPtr own(GVariant* v) { return GVariantPtr(v ? g_variant_take_ref(v) : nullptr); }

// The GVariant text form, for messages and tests.
inline std::string variant_text(GVariant* v) {
    if (!v) return "";
    char* text = g_variant_print(v, TRUE);
    std::string out(text);
    g_free(text);
    return out;
}

}  // namespace nelvora::portal
