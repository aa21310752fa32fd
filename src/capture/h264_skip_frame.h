#pragma once
// A picture that repeats the one before it exactly, written without an encoder: one slice in
// which every macroblock is skipped, kept by no later picture (so the encoder's own numbering of
// the pictures it keeps goes on as if it had never been sent). Only for the streams it can be
// written for: baseline-like, CAVLC, one slice group, frames only, picture order from the frame
// number (pic_order_cnt_type 2, which allows no two such pictures in a row).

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

// An access unit (delimiter and slice) showing the last picture kept again. `frame_num` is the
// last kept picture's, plus one.
std::vector<std::uint8_t> skipped_picture(const H264StreamFacts& facts, std::uint32_t frame_num);

}  // namespace nelvora
