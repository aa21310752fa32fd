#pragma once
// Which macroblocks of an I420 picture differ from the picture before it, looked for only in the
// rows said to have changed, with their samples as they are now.

#include <gst/video/video.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "capture/h264_skip_frame.h"
#include "core/row_spans.h"

namespace nelvora {

// The macroblocks of `now` touching `rows` that differ from `before` (same size), in raster
// order; none once more than `most` differ. Samples past the picture's edge repeat its last row
// or column, as the encoder pads a picture.
std::optional<std::vector<MacroblockSamples>> changed_macroblocks(const GstVideoFrame& now, const GstVideoFrame& before,
                                                                  const RowSpans& rows, std::size_t most);

}  // namespace nelvora
