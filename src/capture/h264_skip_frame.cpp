#include "capture/h264_skip_frame.h"

#include "capture/h264_bits.h"
#include "capture/h264_picture_order.h"

namespace nelvora {

namespace {

constexpr std::uint32_t SLICE_P_ALL = 5;  // every slice of the picture is P
constexpr std::uint32_t MB_P_PCM = 5 + 25;  // I_PCM in a P slice

// Profiles whose sequence parameters carry chroma format and bit depths.
bool has_chroma_fields(std::uint32_t profile) {
    switch (profile) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
        case 134: case 135: return true;
        default: return false;
    }
}

bool read_sps(std::span<const std::uint8_t> payload, H264StreamFacts& facts) {
    H264BitReader r(payload);
    const auto profile = r.bits(8);
    if (!profile || !r.bits(16) || !r.ue()) return false;  // constraints, level, id
    if (has_chroma_fields(*profile)) {
        const auto chroma = r.ue();
        if (!chroma || *chroma != 1 || !r.ue() || !r.ue() || !r.bits(1)) return false;
        const auto scaling = r.bits(1);
        if (!scaling || *scaling) return false;
    }
    const auto frame_num_bits = r.ue();
    const auto poc_type = r.ue();
    if (!frame_num_bits || *frame_num_bits > 12 || !poc_type || *poc_type != 2) return false;
    if (!r.ue() || !r.bits(1)) return false;  // reference frames, gaps
    const auto width = r.ue();
    const auto height = r.ue();
    const auto frames_only = r.bits(1);
    if (!width || !height || !frames_only || !*frames_only) return false;
    facts.log2_max_frame_num = int(*frame_num_bits) + 4;
    facts.macroblocks = int((*width + 1) * (*height + 1));
    return true;
}

bool read_pps(std::span<const std::uint8_t> payload, H264StreamFacts& facts) {
    H264BitReader r(payload);
    const auto id = r.ue();
    if (!id || !r.ue()) return false;
    const auto cabac = r.bits(1);
    const auto bottom_order = r.bits(1);
    if (!cabac || *cabac || !bottom_order || *bottom_order) return false;
    const auto groups = r.ue();
    if (!groups || *groups != 0 || !r.ue() || !r.ue()) return false;
    const auto weighted = r.bits(3);
    if (!weighted || (*weighted >> 2) != 0) return false;  // weighted P prediction would need a table
    if (!r.se() || !r.se() || !r.se()) return false;
    const auto deblocking = r.bits(1);
    const auto constrained_intra = r.bits(1);
    const auto redundant = r.bits(1);
    if (!deblocking || !constrained_intra || !redundant) return false;
    facts.pps_id = *id;
    facts.deblocking_control = *deblocking != 0;
    facts.redundant_pic_cnt = *redundant != 0;
    return true;
}

}  // namespace

std::optional<H264StreamFacts> read_stream_facts(std::span<const std::uint8_t> units) {
    H264StreamFacts facts;
    bool sps = false, pps = false, ok = true;
    for_each_unit(units, [&](std::uint8_t header, std::span<const std::uint8_t> payload) {
        const int type = header & 0x1f;
        if (type == H264_SPS) ok = (sps = read_sps(payload, facts));
        if (type == H264_PPS) ok = (pps = read_pps(payload, facts));
        return ok;
    });
    if (!ok || !sps || !pps) return std::nullopt;
    return facts;
}

std::optional<std::uint32_t> slice_frame_num(std::span<const std::uint8_t> units, const H264StreamFacts& facts) {
    std::optional<std::uint32_t> found;
    for_each_unit(units, [&](std::uint8_t header, std::span<const std::uint8_t> payload) {
        const int type = header & 0x1f;
        if (type != H264_SLICE && type != H264_IDR) return true;
        H264BitReader r(payload);
        if (r.ue() && r.ue() && r.ue()) found = r.bits(facts.log2_max_frame_num);  // first MB, type, PPS
        return false;
    });
    return found;
}

std::vector<std::uint8_t> patched_picture(const H264StreamFacts& facts, std::uint32_t frame_num, std::uint32_t order,
                                          std::span<const MacroblockSamples> blocks) {
    H264BitWriter delimiter;
    delimiter.bits(1, 3);  // I and P slices may follow
    delimiter.trailing();
    std::vector<std::uint8_t> out = delimiter.unit(H264_DELIMITER);

    H264BitWriter slice;
    slice.ue(0);  // first macroblock
    slice.ue(SLICE_P_ALL);
    slice.ue(facts.pps_id);
    slice.bits(frame_num & ((1u << facts.log2_max_frame_num) - 1), facts.log2_max_frame_num);
    slice.bits(order & ((1u << PICTURE_ORDER_BITS) - 1), PICTURE_ORDER_BITS);
    if (facts.redundant_pic_cnt) slice.ue(0);
    slice.bits(0, 1);  // the picture's default count of references
    slice.bits(0, 1);  // the reference list as it is
    // Kept by no picture: no marking of references.
    slice.se(0);  // quantizer as the picture's default (no macroblock is coded)
    if (facts.deblocking_control) slice.ue(1);  // not deblocked: the picture is its reference, exactly
    int next = 0;  // the first macroblock not yet written
    for (const MacroblockSamples& block : blocks) {
        slice.ue(std::uint32_t(block.address - next));  // skipped before it
        slice.ue(MB_P_PCM);
        slice.align();
        for (const std::uint8_t sample : block.samples) slice.bits(sample, 8);
        next = block.address + 1;
    }
    if (next < facts.macroblocks) slice.ue(std::uint32_t(facts.macroblocks - next));
    slice.trailing();
    const std::vector<std::uint8_t> unit = slice.unit(H264_SLICE);  // reference count 0: kept by nothing
    out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

}  // namespace nelvora
