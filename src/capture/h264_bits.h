#pragma once
// Bit-level reading and writing of H.264 units: fixed-width and Exp-Golomb fields, and the
// start-code emulation bytes a unit's payload carries on the wire.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nelvora {

// The unit types met here.
inline constexpr int H264_SLICE = 1;
inline constexpr int H264_IDR = 5;
inline constexpr int H264_SPS = 7;
inline constexpr int H264_PPS = 8;
inline constexpr int H264_DELIMITER = 9;

// Calls `each(header byte, payload after it)` for every unit of an Annex B stream, in order,
// until it returns false.
template <typename Each>
void for_each_unit(std::span<const std::uint8_t> data, Each each) {
    const auto next_start = [&](std::size_t from) {
        for (std::size_t j = from; j + 2 < data.size(); ++j) {
            if (data[j] == 0 && data[j + 1] == 0 && data[j + 2] == 1) return j;
        }
        return data.size();
    };
    std::size_t i = next_start(0);
    while (i < data.size()) {
        const std::size_t begin = i + 3;
        std::size_t end = next_start(begin);
        const std::size_t following = end;
        while (end > begin && data[end - 1] == 0) --end;  // a four-byte start code's first zero
        if (begin < end && !each(data[begin], data.subspan(begin + 1, end - begin - 1))) return;
        i = following;
    }
}

// A unit's payload (after its header byte) without its emulation bytes.
std::vector<std::uint8_t> unit_rbsp(std::span<const std::uint8_t> payload);

// Reads the payload of one unit (after its header byte), stepping over emulation bytes unless
// told it has none (an rbsp).
class H264BitReader {
public:
    explicit H264BitReader(std::span<const std::uint8_t> payload, bool escaped = true)
        : bytes_(payload), escaped_(escaped) {}
    // Bits read so far (of the rbsp).
    std::size_t position() const { return (byte_ - skipped_) * 8 + std::size_t(bit_); }
    // Each gives nothing once the payload has ended, or for a code too long to be a field.
    std::optional<std::uint32_t> bits(int count);
    std::optional<std::uint32_t> ue();
    std::optional<std::int32_t> se();

private:
    std::optional<int> bit();
    std::span<const std::uint8_t> bytes_;
    bool escaped_;
    std::size_t skipped_ = 0;  // emulation bytes stepped over
    std::size_t byte_ = 0;
    int bit_ = 0;  // of bytes_[byte_], from the top
    int zeros_ = 0;  // zero bytes just read, for the emulation byte after two
};

class H264BitWriter {
public:
    void bits(std::uint32_t value, int count);
    void ue(std::uint32_t value);
    void se(std::int32_t value);
    // The stop bit and the zeros to the byte's end.
    void trailing();
    // Zeros to the byte's end.
    void align();
    // Bits [from, to) of an rbsp.
    void copy(std::span<const std::uint8_t> rbsp, std::size_t from, std::size_t to);
    // The unit with its start code and header byte, emulation bytes inserted.
    std::vector<std::uint8_t> unit(std::uint8_t header) const;

private:
    std::vector<std::uint8_t> bytes_;
    int used_ = 8;  // bits used of the last byte
};

}  // namespace nelvora
