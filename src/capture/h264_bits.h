#pragma once
// Bit-level reading and writing of H.264 units: fixed-width and Exp-Golomb fields, and the
// start-code emulation bytes a unit's payload carries on the wire.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nelvora {

// Reads the payload of one unit (after its header byte), stepping over emulation bytes.
class H264BitReader {
public:
    explicit H264BitReader(std::span<const std::uint8_t> payload) : bytes_(payload) {}
    // Each gives nothing once the payload has ended, or for a code too long to be a field.
    std::optional<std::uint32_t> bits(int count);
    std::optional<std::uint32_t> ue();
    std::optional<std::int32_t> se();

private:
    std::optional<int> bit();
    std::span<const std::uint8_t> bytes_;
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
    // The unit with its start code and header byte, emulation bytes inserted.
    std::vector<std::uint8_t> unit(std::uint8_t header) const;

private:
    std::vector<std::uint8_t> bytes_;
    int used_ = 8;  // bits used of the last byte
};

}  // namespace nelvora
