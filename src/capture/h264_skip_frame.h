#pragma once
// Pictures written without an encoder, kept by no later picture (so the encoder's own numbering
// of the pictures it keeps goes on as if they had never been sent): one slice in which every
// macroblock repeats the last kept picture, but for a few sent as they are (I_PCM, exact). Only
// for the streams they can be written for: baseline-like, CAVLC, one slice group, frames only,
// slices that say whether they are deblocked, pictures ordered by frame number
// (pic_order_cnt_type 2), which capture/h264_picture_order rewrites to carry the order in each
// slice.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nelvora {

struct H264StreamFacts {
    int log2_max_frame_num = 4;
    std::uint32_t pps_id = 0;
    bool deblocking_control = false;  // the slice says whether it is deblocked
    bool redundant_pic_cnt = false;
    int macroblocks = 0;
};

// What a skipped picture needs of a stream, from its sequence and picture parameter units
// (Annex B, start codes and all, as an encoder gives them); none for a stream it cannot follow.
std::optional<H264StreamFacts> read_stream_facts(std::span<const std::uint8_t> units);

// The frame number in the first slice of an access unit (Annex B); none if it has no slice.
std::optional<std::uint32_t> slice_frame_num(std::span<const std::uint8_t> units, const H264StreamFacts& facts);

// A macroblock's samples: 16x16 luma, then 8x8 Cb and 8x8 Cr, each row by row.
struct MacroblockSamples {
    int address = 0;  // in raster order
    std::array<std::uint8_t, 384> samples{};
};

// An access unit (delimiter and slice) showing the last picture kept again, with `blocks` (in
// rising address order) in place of its macroblocks. `frame_num` is the last kept picture's,
// plus one; `order` the picture's place in the rewritten stream's order.
std::vector<std::uint8_t> patched_picture(const H264StreamFacts& facts, std::uint32_t frame_num, std::uint32_t order,
                                          std::span<const MacroblockSamples> blocks);

}  // namespace nelvora
