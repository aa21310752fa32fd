#pragma once
// Storage for converted frames, used again once a frame's last copy is gone: a 1080p frame is
// 8 MB, which the allocator would hand back to the system and fault in again on every frame.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "shared/viewer_shared.h"

namespace nelvora {

// A frame whose pixels the caller fills before it hands the frame on; nobody else holds it yet.
struct WritableFrame {
    std::uint8_t* pixels = nullptr;  // row 0, rows tight: width × 4 bytes apart
    RgbaFrame frame;
};

class RgbaPool {
public:
    RgbaPool();

    // Storage for width × height pixels: one that came back if one of the size did, else new.
    // Frames may outlive the pool; their storage is then freed with the last copy.
    WritableFrame acquire(std::uint64_t width, std::uint64_t height);

private:
    // Shared with every frame's storage, which gives itself back here when the frame goes.
    struct Returned {
        std::mutex lock;
        std::vector<std::unique_ptr<PixelVector>> storage;
    };

    std::shared_ptr<Returned> returned_;
};

}  // namespace nelvora
