/*
 * Reads and writes H.264 bit strings. The reader takes bits most significant first, skipping
 * emulation-prevention bytes when escaping is on, and decodes Exp-Golomb codes. The writer packs
 * bits into bytes, encodes the same codes, copies bit ranges out of an RBSP and wraps its bytes as
 * a unit with a start code and prevention bytes. unit_rbsp strips those bytes from a payload.
 */
#include "capture/h264_bits.h"

#include <algorithm>

namespace nelvora {

std::optional<int> H264BitReader::bit() {
    if (bit_ == 0) {
        if (byte_ >= bytes_.size()) return std::nullopt;
        // 00 00 03: the 03 is there only so the payload never looks like a start code.
        if (escaped_ && zeros_ >= 2 && bytes_[byte_] == 3) {
            zeros_ = 0;
            ++skipped_;
            if (++byte_ >= bytes_.size()) return std::nullopt;
        }
        zeros_ = bytes_[byte_] == 0 ? zeros_ + 1 : 0;
    }
    const int value = (bytes_[byte_] >> (7 - bit_)) & 1;
    if (++bit_ == 8) {
        bit_ = 0;
        ++byte_;
    }
    return value;
}

std::optional<std::uint32_t> H264BitReader::bits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        const auto b = bit();
        if (!b) return std::nullopt;
        value = value << 1 | std::uint32_t(*b);
    }
    return value;
}

std::optional<std::uint32_t> H264BitReader::ue() {
    int zeros = 0;
    for (;;) {
        const auto b = bit();
        if (!b) return std::nullopt;
        if (*b) break;
        // More than 31 leading zeros would give a value past 32 bits, so the code is refused.
        if (++zeros > 31) return std::nullopt;
    }
    const auto rest = bits(zeros);
    if (!rest) return std::nullopt;
    // Bits 00101 give two zeros and rest 01, so the value is 2^2 - 1 + 1 = 4.
    return std::uint32_t((std::uint64_t(1) << zeros) - 1 + *rest);
}

std::optional<std::int32_t> H264BitReader::se() {
    const auto code = ue();
    if (!code) return std::nullopt;
    const auto magnitude = std::int32_t((std::uint64_t(*code) + 1) / 2);
    // Odd codes are positive: 1 gives 1, 2 gives -1, 3 gives 2.
    return *code % 2 ? magnitude : -magnitude;
}

void H264BitWriter::bits(std::uint32_t value, int count) {
    while (count > 0) {
        if (used_ == 8) {
            bytes_.push_back(0);
            used_ = 0;
        }
        const int room = 8 - used_;
        const int take = std::min(room, count);
        // Takes the highest `take` bits of what remains. Value 0b101 with count 3 and five bits
        // free puts all three in, shifted left by 2.
        const std::uint32_t part = (value >> (count - take)) & ((1u << take) - 1);
        bytes_.back() |= std::uint8_t(part << (room - take));
        used_ += take;
        count -= take;
    }
}

void H264BitWriter::copy(std::span<const std::uint8_t> rbsp, std::size_t from, std::size_t to) {
    const auto byte_at = [&](std::size_t i) -> std::uint32_t { return i < rbsp.size() ? rbsp[i] : 0; };
    while (from + 8 <= to) {
        const std::size_t i = from / 8;
        const int shift = int(from % 8);
        // Joins two bytes and shifts them so that the 8 bits starting at `from` land in the low
        // byte; bits past the RBSP's end read as zero.
        bits(((byte_at(i) << 8 | byte_at(i + 1)) >> (8 - shift)) & 0xff, 8);
        from += 8;
    }
    for (; from < to; ++from) bits((byte_at(from / 8) >> (7 - from % 8)) & 1, 1);
}

std::vector<std::uint8_t> unit_rbsp(std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> out;
    out.reserve(payload.size());
    int zeros = 0;
    for (const std::uint8_t byte : payload) {
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

void H264BitWriter::ue(std::uint32_t value) {
    const std::uint64_t code = std::uint64_t(value) + 1;
    int length = 0;
    while ((code >> length) > 1) ++length;
    bits(0, length);
    bits(1, 1);
    bits(std::uint32_t(code & ((std::uint64_t(1) << length) - 1)), length);
}

void H264BitWriter::se(std::int32_t value) {
    // Positive v maps to 2v-1 and the rest to -2v, the mapping se() reads back.
    ue(value > 0 ? std::uint32_t(value) * 2 - 1 : std::uint32_t(-std::int64_t(value)) * 2);
}

void H264BitWriter::trailing() {
    bits(1, 1);
    align();
}

void H264BitWriter::align() {
    if (used_ < 8) bits(0, 8 - used_);
}

std::vector<std::uint8_t> H264BitWriter::unit(std::uint8_t header) const {
    std::vector<std::uint8_t> out = {0, 0, 0, 1, header};
    int zeros = 0;
    for (const std::uint8_t byte : bytes_) {
        // After 00 00, any byte from 0 to 3 gets a 03 put before it, so the payload never holds a
        // start code.
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

}  // namespace nelvora
