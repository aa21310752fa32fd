/*
 * Rewrites an access unit so its pictures carry their own order. for_each_unit walks the Annex B
 * units, and each sequence parameter unit or slice is unescaped with unit_rbsp. Its leading fields
 * are re-read with H264BitReader and written again with H264BitWriter, with the order fields put
 * in, and the rest of the rbsp up to its stop bit is copied across bit for bit. Every other unit
 * passes through unchanged, and any unit that cannot be read makes the whole result empty.
 */
#include "capture/h264_picture_order.h"

#include "capture/h264_bits.h"

namespace nelvora {

namespace {


// The position of the rbsp's stop bit, the last bit set.
std::optional<std::size_t> stop_bit(const std::vector<std::uint8_t>& rbsp) {
    // Scans back to the last non-zero byte; the stop bit is its lowest set bit, counted from the
    // top. E.g. a last non-zero byte 0x80 at index 3 gives low 7 and position 3*8+0 = 24.
    for (std::size_t i = rbsp.size(); i-- > 0;) {
        if (rbsp[i] == 0) continue;
        int low = 0;
        while (!((rbsp[i] >> low) & 1)) ++low;
        return i * 8 + std::size_t(7 - low);
    }
    // An all-zero rbsp has no stop bit, and both rewrites reject it.
    return std::nullopt;
}

// The sequence parameters with picture order type 0 in place of 2 (read_stream_facts took only those).
bool rewrite_sps(const std::vector<std::uint8_t>& rbsp, H264BitWriter& out) {
    H264BitReader r(rbsp, false);
    const auto profile_level = r.bits(24);
    const auto id = r.ue();
    const auto frame_num_bits = r.ue();
    const auto type = r.ue();
    const auto stop = stop_bit(rbsp);
    // Only type 2 is rewritten, and the stop bit must not lie before the fields read, so the copy
    // below spans a non-negative range.
    if (!profile_level || !id || !frame_num_bits || !type || *type != 2 || !stop || *stop < r.position()) return false;
    out.bits(*profile_level, 24);
    out.ue(*id);
    out.ue(*frame_num_bits);
    // Type 0 is followed by log2_max_pic_order_cnt_lsb_minus4: writing PICTURE_ORDER_BITS - 4 (12)
    // makes every slice's order field 16 bits.
    out.ue(0);
    out.ue(PICTURE_ORDER_BITS - 4);
    // Everything after the type, from the reader's position up to but not including the old stop
    // bit, goes over as is; trailing then writes a new stop bit and alignment.
    out.copy(rbsp, r.position(), *stop);
    out.trailing();
    return true;
}

bool rewrite_slice(const std::vector<std::uint8_t>& rbsp, bool idr, const H264StreamFacts& facts, std::uint32_t order,
                   H264BitWriter& out) {
    H264BitReader r(rbsp, false);
    const auto first_mb = r.ue();
    const auto type = r.ue();
    const auto pps = r.ue();
    const auto frame_num = r.bits(facts.log2_max_frame_num);
    // Only IDR slices carry idr_pic_id; a plain slice gets 0, which is never written.
    const auto idr_id = idr ? r.ue() : std::optional<std::uint32_t>(0);
    const auto stop = stop_bit(rbsp);
    if (!first_mb || !type || !pps || !frame_num || !idr_id || !stop || *stop < r.position()) return false;
    out.ue(*first_mb);
    out.ue(*type);
    out.ue(*pps);
    out.bits(*frame_num, facts.log2_max_frame_num);
    if (idr) out.ue(*idr_id);
    // The order goes right after frame number and IDR id, where type 0 puts pic_order_cnt_lsb;
    // only its low 16 bits fit, so order 70000 is written as 4464.
    out.bits(order & ((1u << PICTURE_ORDER_BITS) - 1), PICTURE_ORDER_BITS);
    out.copy(rbsp, r.position(), *stop);
    out.trailing();
    return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> with_picture_order(std::span<const std::uint8_t> units,
                                                            const H264StreamFacts& facts, std::uint32_t order) {
    std::vector<std::uint8_t> out;
    out.reserve(units.size() + 64);
    bool ok = true;
    for_each_unit(units, [&](std::uint8_t header, std::span<const std::uint8_t> payload) {
        const int type = header & 0x1f;
        // Picture parameters, delimiters and any other units keep their escaped payload and get a
        // four-byte start code.
        if (type != H264_SPS && type != H264_SLICE && type != H264_IDR) {
            out.insert(out.end(), {0, 0, 0, 1, header});
            out.insert(out.end(), payload.begin(), payload.end());
            return true;
        }
        const std::vector<std::uint8_t> rbsp = unit_rbsp(payload);
        H264BitWriter unit;
        // ok carries the failure out of the callback; returning false stops for_each_unit at this
        // unit.
        ok = type == H264_SPS ? rewrite_sps(rbsp, unit) : rewrite_slice(rbsp, type == H264_IDR, facts, order, unit);
        if (!ok) return false;
        const std::vector<std::uint8_t> bytes = unit.unit(header);
        out.insert(out.end(), bytes.begin(), bytes.end());
        return true;
    });
    // A partly rewritten unit list is never returned.
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace nelvora
