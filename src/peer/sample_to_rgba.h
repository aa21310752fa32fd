#pragma once
// Turns an appsink sample of RGBA video into an RgbaFrame that shows the sample's own buffer,
// mapped for reading, without copying it.

#include <gst/gst.h>

#include <optional>

#include "shared/viewer_shared.h"

namespace nelvora {

// None when the sample has no buffer or no video caps, is not RGBA or RGBx, cannot be mapped,
// or a row does not lie wholly inside plane 0. Bytes past width × 4 in a row are never read.
// RGBA keeps its own alpha, which the display branch's converter makes 255, and keeps the buffer
// mapped until the frame's last copy is let go. RGBx gets alpha 255 in a copy of its own, as do
// rows that overlap (a stride below width × 4).
std::optional<RgbaFrame> sample_to_rgba(GstSample* sample);

}  // namespace nelvora
