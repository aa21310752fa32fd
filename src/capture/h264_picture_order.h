#pragma once
// x264 without B-pictures orders pictures by their frame number alone (pic_order_cnt_type 2),
// which allows no two pictures kept by nothing in a row. Its stream is rewritten to carry each
// picture's order itself (type 0): every sequence parameter unit says so, every slice gets the
// order's low bits after its frame number. Pictures written without x264 then follow one another.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capture/h264_skip_frame.h"

namespace nelvora {

// The order's low bits a slice carries.
inline constexpr int PICTURE_ORDER_BITS = 16;

// `units` (an access unit of a stream `facts` were read from) with its sequence parameters and
// slices rewritten, every slice given `order`; none for a unit it cannot read.
std::optional<std::vector<std::uint8_t>> with_picture_order(std::span<const std::uint8_t> units,
                                                            const H264StreamFacts& facts, std::uint32_t order);

}  // namespace nelvora
