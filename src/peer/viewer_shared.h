#pragma once
// What the engine, the receiving peer and the front end share about the outgoing session.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/bytes.h"

namespace nelvora {

// One decoded remote frame: width × height pixels of R, G, B, A bytes.
struct RgbaFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes pixels;
};

// The newest decoded frame; older ones are replaced, never queued.
struct FrameSlot {
    std::mutex lock;
    std::shared_ptr<const RgbaFrame> frame;
};

struct ViewerShared {
    FrameSlot frame;
    std::atomic<std::uint64_t> frame_count{0};
    std::mutex size_lock;
    std::pair<std::uint32_t, std::uint32_t> size{0, 0};
};

using ViewerSharedRef = std::shared_ptr<ViewerShared>;

}  // namespace nelvora
