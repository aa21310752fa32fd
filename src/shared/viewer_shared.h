#pragma once
// What the engine, the receiving peer, the file sender and the window share about the
// outgoing session: the newest remote frame, how many arrived, and the transfer progress.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/default_init_allocator.h"
#include "shared/transfer_status.h"
#include "shared/peer_event.h"

namespace nelvora {

// Pixel storage that a resize leaves unfilled: every pixel is written right after.
using PixelVector = std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>;

// One decoded remote frame. Each pixel's bytes in memory are red, green, blue, 255.
struct RgbaFrame {
    PixelVector pixels;  // width × height, rows from the top
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// The newest frame nobody has taken yet; a newer one replaces it, frames never queue.
// Frames are immutable once stored, so the window can keep one without copying it.
struct FrameSlot {
    std::mutex lock;
    std::shared_ptr<const RgbaFrame> frame;  // empty: nothing new since the last take

    void put(std::shared_ptr<const RgbaFrame> newest) {
        std::shared_ptr<const RgbaFrame> replaced;  // freed after unlocking, not under the lock
        std::lock_guard guard(lock);
        replaced = std::exchange(frame, std::move(newest));
    }
    std::shared_ptr<const RgbaFrame> take() {
        std::lock_guard guard(lock);
        return std::exchange(frame, nullptr);
    }
};

struct ViewerShared {
    FrameSlot frame;
    std::atomic<std::uint64_t> frames_received{0};  // never reset
    std::mutex frame_size_lock;
    std::pair<std::uint64_t, std::uint64_t> frame_size{0, 0};  // width, height of the newest frame
    std::mutex transfer_lock;
    std::optional<TransferStatus> transfer;

    std::pair<std::uint64_t, std::uint64_t> read_frame_size() {
        std::lock_guard guard(frame_size_lock);
        return frame_size;
    }
};

using ViewerSharedRef = std::shared_ptr<ViewerShared>;

// Publishes a decoded frame: size first, so whoever finds the frame finds a size at least as
// new; then the frame, the count and the wake-up.
void store_frame(ViewerShared& viewer, RgbaFrame frame, const WakeCallback& wake);
void store_frame(ViewerShared& viewer, std::shared_ptr<const RgbaFrame> frame, const WakeCallback& wake);

// When the outgoing session ends: no frame and no size are left, the count stays.
void clear_frame(ViewerShared& viewer);

}  // namespace nelvora
