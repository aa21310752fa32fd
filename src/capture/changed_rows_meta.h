#pragma once
// Which rows of a picture differ from the picture sent before it, carried on the picture's
// buffer. A buffer without it may differ anywhere.

#include <gst/gst.h>

#include <optional>

#include "core/row_spans.h"

namespace nelvora {

void add_changed_rows(GstBuffer* buffer, const RowSpans& rows);
std::optional<RowSpans> changed_rows(GstBuffer* buffer);

}  // namespace nelvora
