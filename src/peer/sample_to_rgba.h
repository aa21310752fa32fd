#pragma once
// Turns an appsink sample of RGBA video into an RgbaFrame: the one copy on the way to the screen.

#include <gst/gst.h>

#include <optional>

#include "shared/viewer_shared.h"

namespace nelvora {

// None when the sample has no buffer or no video caps, is not RGBA or RGBx, cannot be mapped,
// or a row does not lie wholly inside plane 0. Bytes past width × 4 in a row are skipped.
// RGBx gets alpha 255; RGBA keeps its own, which the display branch's converter makes 255.
// The pixels are written into `storage`, grown or shrunk to the frame's size.
std::optional<RgbaFrame> sample_to_rgba(GstSample* sample, PixelVector storage = {});

}  // namespace nelvora
