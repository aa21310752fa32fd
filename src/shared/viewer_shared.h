#pragma once
// What the engine, the receiving peer, the file sender and the window share about the
// outgoing session: the newest remote frame, how many arrived, and the transfer progress.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/default_init_allocator.h"
#include "shared/transfer_slot.h"
#include "shared/peer_event.h"

namespace nelvora {

// Pixel storage that a resize leaves unfilled: every pixel is written right after.
using PixelVector = std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>;

// One decoded remote frame: width × height pixels, rows from the top, each pixel's bytes in
// memory red, green, blue, 255. The rows lie `stride` bytes apart in memory that `storage`
// keeps readable: the decoder's own buffer, mapped, or pixels of the frame's own. Copies share
// that memory and never write it; it is let go with the last copy.
struct RgbaFrame {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t stride = 0;             // bytes, at least width × 4
    const std::uint8_t* data = nullptr;   // row 0's first pixel
    std::shared_ptr<const void> storage;  // holds `data`'s memory

    const std::uint8_t* row(std::uint64_t y) const { return data + y * stride; }
    // The pixel's four bytes as one value: red in its lowest byte on a little-endian machine.
    std::uint32_t pixel(std::uint64_t x, std::uint64_t y) const {
        std::uint32_t value;
        std::memcpy(&value, row(y) + x * 4, sizeof value);
        return value;
    }
};

// A frame in storage of its own, rows tight; `pixels` holds width × height values.
RgbaFrame frame_of_pixels(PixelVector pixels, std::uint64_t width, std::uint64_t height);

// The newest frame nobody has taken yet; a newer one replaces it, frames never queue. Holding
// one frame holds one decoder buffer, so the decoder never runs short while nobody takes.
struct FrameSlot {
    std::mutex lock;
    std::optional<RgbaFrame> frame;  // empty: nothing new since the last take

    void put(RgbaFrame newest) {
        std::optional<RgbaFrame> replaced;  // let go after unlocking, not under the lock
        std::lock_guard guard(lock);
        replaced = std::exchange(frame, std::move(newest));
    }
    std::optional<RgbaFrame> take() {
        std::lock_guard guard(lock);
        return std::exchange(frame, std::nullopt);
    }
};

struct ViewerShared {
    FrameSlot frame;
    std::atomic<std::uint64_t> frames_received{0};  // never reset
    std::mutex frame_size_lock;
    std::pair<std::uint64_t, std::uint64_t> frame_size{0, 0};  // width, height of the newest frame
    TransferSlot transfer;

    std::pair<std::uint64_t, std::uint64_t> read_frame_size() {
        std::lock_guard guard(frame_size_lock);
        return frame_size;
    }
};

using ViewerSharedRef = std::shared_ptr<ViewerShared>;

// Publishes a decoded frame: size first, so whoever finds the frame finds a size at least as
// new; then the frame, the count and the wake-up.
void store_frame(ViewerShared& viewer, RgbaFrame frame, const WakeCallback& wake);

// When the outgoing session ends: no frame and no size are left, the count stays.
void clear_frame(ViewerShared& viewer);

}  // namespace nelvora
