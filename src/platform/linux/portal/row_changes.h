#pragma once
// The rows in which one BGRx picture differs from another of the same size: a desktop that sends
// whole pictures tells no more, and only these rows need converting again.

#include <cstdint>

#include "core/row_spans.h"
#include "core/screen_picture.h"

namespace nelvora::portal {

using nelvora::ScreenImage;

// Every row when the sizes differ.
RowSpans changed_rows(const ScreenImage& before, const ScreenImage& after);

}  // namespace nelvora::portal
