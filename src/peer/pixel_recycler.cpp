/*
 * Reuses pixel storage of dropped frames: share_recycled's deleter gives a frame's pixels back,
 * and take hands out the last one given for the next frame. One mutex guards the spares, since a
 * frame's last holder may let go on any thread.
 */
#include "peer/pixel_recycler.h"

#include <utility>

namespace nelvora {

PixelVector PixelRecycler::take() {
    std::lock_guard guard(lock_);
    if (spares_.empty()) return {};
    PixelVector pixels = std::move(spares_.back());
    spares_.pop_back();
    return pixels;
}

void PixelRecycler::give(PixelVector pixels) {
    // Storage with no capacity would save no allocation, so it is neither kept nor worth taking
    // the lock for.
    if (pixels.capacity() == 0) return;
    std::lock_guard guard(lock_);
    if (spares_.size() < SPARES) spares_.push_back(std::move(pixels));
}

std::shared_ptr<const RgbaFrame> share_recycled(RgbaFrame frame, std::shared_ptr<PixelRecycler> recycler) {
    auto* owned = new RgbaFrame(std::move(frame));
    return std::shared_ptr<const RgbaFrame>(owned, [recycler = std::move(recycler)](const RgbaFrame* done) {
        // The frame was made non-const here; only its holders saw it const.
        auto* mine = const_cast<RgbaFrame*>(done);
        // With no recycler, the pixels are freed along with the frame.
        if (recycler) recycler->give(std::move(mine->pixels));
        delete mine;
    });
}

}  // namespace nelvora
