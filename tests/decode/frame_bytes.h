#pragma once
// A frame's pixels with its rows joined: only width × 4 bytes of each row count.

#include <cstdint>
#include <vector>

#include "shared/viewer_shared.h"

namespace nelvora {

inline std::vector<std::uint8_t> frame_bytes(const RgbaFrame& frame) {
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t y = 0; y < frame.height; ++y) {
        bytes.insert(bytes.end(), frame.row(y), frame.row(y) + frame.width * 4);
    }
    return bytes;
}

}  // namespace nelvora
