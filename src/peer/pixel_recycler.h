#pragma once
// Pixel storage handed back by dropped frames, so the next frame is written into memory that is
// mapped and warm already, not into fresh pages the kernel must clear first.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "shared/viewer_shared.h"

namespace nelvora {

class PixelRecycler {
public:
    // Kept at most: the window's frame, the slot's frame and the one being written cycle.
    static constexpr std::size_t SPARES = 2;

    // Storage for a new frame: a spare when there is one, else empty.
    PixelVector take();
    // Keeps the storage of a dropped frame when fewer than SPARES are kept.
    void give(PixelVector pixels);

private:
    std::mutex lock_;
    std::vector<PixelVector> spares_;
};

// The frame, shared; when its last holder lets go, its pixels go back to `recycler`.
std::shared_ptr<const RgbaFrame> share_recycled(RgbaFrame frame, std::shared_ptr<PixelRecycler> recycler);

}  // namespace nelvora
