#include "capture/changed_rows_meta.h"

#include <gst/video/video.h>

#include <new>

namespace nelvora {

namespace {

struct ChangedRowsMeta {
    GstMeta meta;
    RowSpans rows;
};

GType changed_rows_api_type() {
    static const GType type = [] {
        // "size": a scaler cannot carry rows over to another height, so it drops the meta.
        static const gchar* tags[] = {GST_META_TAG_VIDEO_STR, GST_META_TAG_VIDEO_SIZE_STR, nullptr};
        return gst_meta_api_type_register("NelvoraChangedRowsAPI", tags);
    }();
    return type;
}

gboolean init_meta(GstMeta* meta, gpointer, GstBuffer*) {
    new (&reinterpret_cast<ChangedRowsMeta*>(meta)->rows) RowSpans();
    return TRUE;
}

void free_meta(GstMeta* meta, GstBuffer*) { reinterpret_cast<ChangedRowsMeta*>(meta)->rows.~RowSpans(); }

gboolean transform_meta(GstBuffer* dest, GstMeta* meta, GstBuffer*, GQuark type, gpointer data) {
    // A copy of the whole buffer keeps what changed; any other transform forgets it, which
    // only means "may differ anywhere".
    if (!GST_META_TRANSFORM_IS_COPY(type)) return FALSE;
    const auto* copy = static_cast<const GstMetaTransformCopy*>(data);
    if (copy->region) return FALSE;
    add_changed_rows(dest, reinterpret_cast<ChangedRowsMeta*>(meta)->rows);
    return TRUE;
}

const GstMetaInfo* changed_rows_info() {
    static const GstMetaInfo* info = gst_meta_register(changed_rows_api_type(), "NelvoraChangedRows",
                                                       sizeof(ChangedRowsMeta), init_meta, free_meta, transform_meta);
    return info;
}

}  // namespace

void add_changed_rows(GstBuffer* buffer, const RowSpans& rows) {
    auto* meta = reinterpret_cast<ChangedRowsMeta*>(gst_buffer_add_meta(buffer, changed_rows_info(), nullptr));
    if (meta) meta->rows = rows;
}

std::optional<RowSpans> changed_rows(GstBuffer* buffer) {
    const auto* meta = reinterpret_cast<ChangedRowsMeta*>(gst_buffer_get_meta(buffer, changed_rows_api_type()));
    if (!meta) return std::nullopt;
    return meta->rows;
}

}  // namespace nelvora
