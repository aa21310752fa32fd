#pragma once
// The rows in which one BGRx picture differs from another of the same size: a desktop that sends
// whole pictures tells no more, and only these rows need converting again.

#include <cstdint>

#include "core/row_spans.h"

namespace nelvora::portal {

struct BgrxRows {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// Every row when the sizes differ.
RowSpans changed_rows(const BgrxRows& before, const BgrxRows& after);

}  // namespace nelvora::portal
